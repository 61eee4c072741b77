'use strict';
// The window chrome bar as the user sees it: structure, layout, appearance.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { useBrowser } = require('./lib/fixture');
const { BAR } = require('./lib/chrome_bar');

const b = useBrowser();

const BUTTONS = [
  {
    action: 'refresh', label: 'Refresh', modifier: 'ostrel-win-chrome-btn--refresh', viewBox: '0 0 24 24', icon: 12,
    d: 'M17.65 6.35C16.2 4.9 14.21 4 12 4c-4.42 0-7.99 3.58-7.99 8s3.57 8 7.99 8c3.73 0 6.84-2.55 7.73-6h-2.08c-.82 2.33-3.04 4-5.65 4-3.31 0-6-2.69-6-6s2.69-6 6-6c1.66 0 3.14.69 4.22 1.78L13 11h7V4l-2.35 2.35z',
  },
  { action: 'minimize', label: 'Minimize', modifier: null, viewBox: '0 0 10 10', icon: 10, d: 'M1 5h8v1H1z' },
  { action: 'maximize', label: 'Maximize', modifier: null, viewBox: '0 0 10 10', icon: 10, d: 'M1.5 1.5h7v7h-7zm1 1v5h5v-5z' },
  {
    action: 'close', label: 'Close', modifier: 'ostrel-win-chrome-btn--close', viewBox: '0 0 10 10', icon: 10,
    d: 'M1.2 2.1 2.1 1.2 5 4.1 7.9 1.2 8.8 2.1 5.9 5l2.9 2.9-.9.9L5 5.9 2.1 8.8l-.9-.9L4.1 5z',
  },
];

function readBar(page) {
  return page.evaluate(() => {
    const root = document.getElementById('ostrel-win-chrome');
    const rect = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const s = getComputedStyle(root);
    const drag = root.querySelector('.ostrel-win-chrome-drag');
    return {
      parent: root.parentNode === document.documentElement,
      role: root.getAttribute('role'),
      label: root.getAttribute('aria-label'),
      children: [...root.children].map((c) => c.className),
      rect: rect(root),
      clientHeight: root.clientHeight,
      position: s.position,
      zIndex: s.zIndex,
      drag: { rect: rect(drag), hidden: drag.getAttribute('aria-hidden'), empty: drag.childNodes.length === 0, appRegion: getComputedStyle(drag).getPropertyValue('app-region') },
      buttons: [...root.querySelectorAll('.ostrel-win-chrome-controls > button')].map((btn) => ({
        action: btn.dataset.action,
        type: btn.type,
        classes: [...btn.classList],
        title: btn.title,
        label: btn.getAttribute('aria-label'),
        svgs: btn.querySelectorAll('svg').length,
        viewBox: btn.querySelector('svg').getAttribute('viewBox'),
        d: btn.querySelector('path').getAttribute('d'),
        fill: btn.querySelector('path').getAttribute('fill'),
        rect: rect(btn),
        icon: rect(btn.querySelector('svg')),
      })),
      viewport: { width: innerWidth, height: innerHeight },
    };
  });
}

describe('chrome bar layout', () => {
  it(`is a fixed ${BAR.barHeight}-pixel bar across the top with ${BAR.buttons} ${BAR.buttonWidth}-pixel buttons on the right`, async () => {
    const { page, errors, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/app.html'));
      const bar = await readBar(page);
      assert.equal(bar.parent, true, 'the bar sits on the document element, outside the transformed body');
      assert.deepEqual([bar.role, bar.label], ['banner', 'Window']);
      assert.deepEqual(bar.children, ['ostrel-win-chrome-drag', 'ostrel-win-chrome-controls']);
      assert.deepEqual(bar.rect, { left: 0, top: 0, right: 1280, bottom: BAR.barHeight, width: 1280, height: BAR.barHeight });
      assert.deepEqual([bar.position, bar.zIndex], ['fixed', '2147483646']);

      assert.deepEqual(bar.buttons.map((x) => x.action), BUTTONS.map((x) => x.action));
      assert.equal(bar.buttons.length, BAR.buttons, 'the native side counts the buttons the script draws');
      const dragRight = 1280 - BAR.buttonWidth * BAR.buttons;
      let left = dragRight;
      for (const [i, want] of BUTTONS.entries()) {
        const got = bar.buttons[i];
        assert.deepEqual(
          { type: got.type, classes: got.classes, title: got.title, label: got.label, svgs: got.svgs, viewBox: got.viewBox, d: got.d, fill: got.fill },
          {
            type: 'button',
            classes: ['ostrel-win-chrome-btn', ...(want.modifier ? [want.modifier] : [])],
            title: want.label, label: want.label, svgs: 1, viewBox: want.viewBox, d: want.d, fill: 'currentColor',
          },
        );
        assert.deepEqual(
          { left: got.rect.left, width: got.rect.width, top: got.rect.top, height: got.rect.height },
          { left, width: BAR.buttonWidth, top: 0, height: bar.clientHeight },
          want.action,
        );
        assert.deepEqual([got.icon.width, got.icon.height], [want.icon, want.icon], `${want.action} icon`);
        left += BAR.buttonWidth;
      }
      assert.deepEqual(
        { left: bar.drag.rect.left, right: bar.drag.rect.right, hidden: bar.drag.hidden, empty: bar.drag.empty },
        { left: 0, right: dragRight, hidden: 'true', empty: true },
      );
      const styles = await page.evaluate(() => [
        document.getElementById('ostrel-win-toolbar-hide').textContent,
        document.getElementById('ostrel-win-chrome-style').textContent,
      ]);
      assert.ok(styles[1].startsWith(styles[0]), 'the bar style begins with the toolbar rule');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('lays the page out below the bar', async () => {
    const { page, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/app.html'));
      const layout = await page.evaluate(() => {
        const box = (id) => {
          const r = (id === 'body' ? document.body : document.getElementById(id)).getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
        };
        const t = document.getElementById('toolbar');
        const ts = getComputedStyle(t);
        return {
          body: { ...box('body'), borderTop: getComputedStyle(document.body).borderTopWidth },
          pane: box('pane'),
          pinned: box('pinned'),
          fixedPane: box('fixed-pane'),
          toolbar: { height: box('toolbar').height, width: t.offsetWidth, inner: document.getElementById('toolbar-view').offsetHeight, innerWidth: document.getElementById('toolbar-view').offsetWidth, visibility: ts.visibility, opacity: ts.opacity, pointerEvents: ts.pointerEvents },
          legacy: box('legacy').height,
          scroll: [document.documentElement.scrollHeight, document.documentElement.clientHeight],
        };
      });
      assert.deepEqual([layout.body.top, layout.body.height, layout.body.borderTop], [0, 800, `${BAR.barHeight}px`]);
      // A pane asking for the full viewport height ends at the window's bottom
      // edge, and a control pinned to its bottom stays visible.
      assert.deepEqual([layout.pane.top, layout.pane.bottom, layout.pane.height], [BAR.barHeight, 800, 800 - BAR.barHeight]);
      assert.equal(layout.pinned.bottom, 800);
      // Fixed panes are laid out inside the body, below the bar.
      assert.deepEqual([layout.fixedPane.top, layout.fixedPane.bottom, layout.fixedPane.right], [BAR.barHeight, 800, 1280]);
      // The service's toolbar takes no height yet reports its full width.
      assert.deepEqual(layout.toolbar, { height: 0, width: 1280, inner: 0, innerWidth: 1280, visibility: 'hidden', opacity: '0', pointerEvents: 'none' });
      assert.equal(layout.legacy, 0, 'any class containing "cloudos-toolbar" is collapsed');
      assert.equal(layout.scroll[0], layout.scroll[1], 'the page does not scroll');
    } finally {
      await close();
    }
  });
});

describe('chrome bar appearance', () => {
  const WHITE = 'rgb(255, 255, 255)';
  const CLOSE_HOVER = 'rgb(229, 72, 77)';
  const dark = {
    bar: ['rgb(18, 18, 18)', 'rgb(179, 179, 179)', 'rgba(255, 255, 255, 0.08)'],
    hover: ['rgba(255, 255, 255, 0.08)', WHITE],
  };
  const light = {
    bar: ['rgb(245, 245, 247)', 'rgb(110, 110, 115)', 'rgba(0, 0, 0, 0.08)'],
    hover: ['rgba(0, 0, 0, 0.06)', 'rgb(29, 29, 31)'],
  };
  const cases = [
    ['dark', dark],
    ['light', light],
  ];

  for (const [scheme, want] of cases) {
    it(`follows the ${scheme} appearance, the close button turning ${CLOSE_HOVER} on hover`, async () => {
      const { page, close } = await b.openPage({ colorScheme: scheme });
      try {
        await page.goto(b.server.url('/pages/app.html'));
        const look = (sel) =>
          page.evaluate((s) => {
            const cs = getComputedStyle(document.querySelector(s));
            return [cs.backgroundColor, cs.color, cs.borderBottomColor, cs.borderBottomWidth];
          }, sel);
        const hover = async (action) => {
          const btn = page.locator(`#ostrel-win-chrome [data-action="${action}"]`);
          const box = await btn.boundingBox();
          await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
          return page.evaluate(async (a) => {
            await window.__probe.frames(1);
            const el = document.querySelector(`#ostrel-win-chrome [data-action="${a}"]`);
            const cs = getComputedStyle(el);
            return [el.matches(':hover'), cs.backgroundColor, cs.color, getComputedStyle(el.querySelector('path')).fill];
          }, action);
        };
        assert.deepEqual(await look('#ostrel-win-chrome'), [...want.bar, '1px']);
        assert.deepEqual(await hover('minimize'), [true, ...want.hover, want.hover[1]]);
        assert.deepEqual(await hover('close'), [true, CLOSE_HOVER, WHITE, WHITE]);
        await page.mouse.move(640, 400);
        const idle = await page.evaluate(() => getComputedStyle(document.querySelector('#ostrel-win-chrome [data-action="close"]')).backgroundColor);
        assert.equal(idle, 'rgba(0, 0, 0, 0)');
      } finally {
        await close();
      }
    });
  }
});

describe('chrome bar on another site', () => {
  it('names the site as text, offers the way back and into the browser, and survives a rebuilt bar', async () => {
    const { page, errors, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/mail.html'));
      const site = () => page.evaluate(() => {
        const s = document.querySelector('#ostrel-win-chrome .ostrel-win-chrome-site');
        if (!s) return null;
        const host = s.querySelector('.ostrel-win-chrome-host');
        const bar = document.getElementById('ostrel-win-chrome').getBoundingClientRect();
        const r = s.getBoundingClientRect();
        return {
          first: s === s.parentNode.firstElementChild,
          host: host.textContent,
          markup: host.children.length,
          links: [...s.querySelectorAll('a[data-action]')].map((a) => [a.dataset.action, a.textContent]),
          inBar: r.top >= bar.top && r.bottom <= bar.bottom,
        };
      });
      assert.equal(await site(), null, 'the service itself: no site');
      await page.evaluate(() => window.__ostrelSiteBar('<img src=x onerror=alert(1)>.example'));
      assert.deepEqual(await site(), {
        first: true,
        host: '<img src=x onerror=alert(1)>.example',
        markup: 0,
        links: [['back-to-mail', 'Back to mail'], ['open-in-browser', 'Open in browser']],
        inBar: true,
      });
      // A page that removes the bar gets it back with the site on it.
      await page.evaluate(() => document.getElementById('ostrel-win-chrome').remove());
      await page.waitForFunction(() => document.querySelector('#ostrel-win-chrome .ostrel-win-chrome-host'));
      assert.equal((await site()).host, '<img src=x onerror=alert(1)>.example');
      // The page cannot put its own function in place of the program's.
      const replaced = await page.evaluate(() => {
        try { window.__ostrelSiteBar = () => {}; } catch (e) { /* strict pages throw */ }
        return Object.getOwnPropertyDescriptor(window, '__ostrelSiteBar').writable;
      });
      assert.equal(replaced, false);
      await page.evaluate(() => window.__ostrelSiteBar(null));
      assert.equal(await site(), null, 'home again');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('chrome bar on paper', () => {
  it('prints the page without the bar, the room kept for it or the one-screen clip', async () => {
    const { page, errors, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/mail.html'));
      await page.evaluate(() => {
        for (let i = 0; i < 200; i++) document.body.appendChild(document.createElement('p')).textContent = 'line ' + i;
      });
      const look = () => page.evaluate(() => {
        const bar = document.getElementById('ostrel-win-chrome');
        const body = getComputedStyle(document.body);
        const html = getComputedStyle(document.documentElement);
        return { bar: getComputedStyle(bar).display, border: body.borderTopWidth, overflow: [html.overflowY, body.overflowY] };
      });
      assert.deepEqual(await look(), { bar: 'flex', border: `${BAR.barHeight}px`, overflow: ['hidden', 'hidden'] });
      await page.emulateMedia({ media: 'print' });
      assert.deepEqual(await look(), { bar: 'none', border: '0px', overflow: ['visible', 'visible'] });
      // Every line reaches the paper: more than one sheet.
      const pdf = await page.pdf({ format: 'A4' });
      const sheets = (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
      assert.ok(sheets > 1, `printed on ${sheets} sheet(s)`);
      await page.emulateMedia({ media: 'screen' });
      assert.equal((await look()).bar, 'flex');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('chrome bar habits', () => {
  it('keeps its size on screen at the zoom the program tells it, and the page keeps room for exactly that', async () => {
    const { page, errors, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/mail.html'));
      const look = () => page.evaluate(() => {
        const bar = document.getElementById('ostrel-win-chrome');
        const zoom = Number(getComputedStyle(bar).zoom) || 1;
        return { zoom, height: bar.getBoundingClientRect().height * zoom, border: parseFloat(getComputedStyle(document.body).borderTopWidth) };
      });
      assert.deepEqual(await look(), { zoom: 1, height: BAR.barHeight, border: BAR.barHeight });
      await page.evaluate(() => window.__ostrelBarZoom(1.5));
      const zoomed = await look();
      // In page pixels the bar and the room shrink by the zoom; the engine's zoom brings both back.
      assert.ok(Math.abs(zoomed.zoom - 1 / 1.5) < 1e-6, `bar zoom ${zoomed.zoom}`);
      // (Border widths are whole pixels: within one of the exact share.)
      assert.ok(Math.abs(zoomed.border - BAR.barHeight / 1.5) < 1, `room kept ${zoomed.border}`);
      for (const nonsense of [0, -2, 'x', null]) {
        await page.evaluate((z) => window.__ostrelBarZoom(z), nonsense);
        assert.deepEqual(await look(), { zoom: 1, height: BAR.barHeight, border: BAR.barHeight }, String(nonsense));
      }
      // The page can neither replace the call nor keep the bar from it.
      const replaced = await page.evaluate(() => {
        try { window.__ostrelBarZoom = () => {}; } catch (e) { /* strict pages throw */ }
        window.__ostrelBarZoom(2);
        return Number(getComputedStyle(document.getElementById('ostrel-win-chrome')).zoom);
      });
      assert.equal(replaced, 0.5);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('draws keyboard focus rings inside the buttons, where the window edge cannot cut them', async () => {
    const { page, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/app.html'));
      await page.evaluate(() => document.querySelector('#ostrel-win-chrome [data-action="close"]').focus());
      await page.keyboard.press('Shift');  // keyboard use: focus-visible
      const ring = await page.evaluate(() => {
        const el = document.querySelector('#ostrel-win-chrome [data-action="close"]');
        const cs = getComputedStyle(el);
        return { visible: el.matches(':focus-visible'), style: cs.outlineStyle, width: cs.outlineWidth, offset: cs.outlineOffset };
      });
      assert.deepEqual(ring, { visible: true, style: 'solid', width: '2px', offset: '-2px' });
    } finally {
      await close();
    }
  });

  it('shows no hover after the page was hidden under the pointer, until the pointer moves', async () => {
    const { page, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/app.html'));
      const btn = page.locator('#ostrel-win-chrome [data-action="close"]');
      const box = await btn.boundingBox();
      await page.mouse.move(box.x + 4, box.y + 4);
      const colour = () => page.evaluate(async () => {
        await window.__probe.frames(1);
        return getComputedStyle(document.querySelector('#ostrel-win-chrome [data-action="close"]')).backgroundColor;
      });
      assert.equal(await colour(), 'rgb(229, 72, 77)');
      // What the engine tells the page when the window goes to the tray.
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
        delete document.visibilityState;
      });
      assert.equal(await colour(), 'rgba(0, 0, 0, 0)');
      // The engine repeats the last position once the window is back: still at rest.
      await page.evaluate(([x, y]) => {
        document.getElementById('ostrel-win-chrome').dispatchEvent(
          new PointerEvent('pointermove', { clientX: x, clientY: y, bubbles: true }));
      }, [box.x + 4, box.y + 4]);
      assert.equal(await colour(), 'rgba(0, 0, 0, 0)');
      await page.mouse.move(box.x + 6, box.y + 6);
      assert.equal(await colour(), 'rgb(229, 72, 77)');
    } finally {
      await close();
    }
  });
});
