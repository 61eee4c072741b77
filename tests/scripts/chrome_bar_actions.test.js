'use strict';
// Button presses turn into same-origin navigations to the reserved path, one
// per press, debounced over 250 ms.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { useBrowser } = require('./lib/fixture');
const { FAKE_CLOCK } = require('./lib/instrument');

const b = useBrowser();
const T0 = 1700000000000;

// A press at the page-side time `at`; `clickLost` releases the button away
// from the bar, so only "pointerdown" reaches it, as when the engine's
// drag-region handling swallows the click.
async function press(page, { at, target, button = 'left', clickLost = false }) {
  await page.evaluate((now) => window.__setNow(now), at);
  const selector = target === 'drag' ? '#ostrel-win-chrome .ostrel-win-chrome-drag' : `#ostrel-win-chrome [data-action="${target}"]`;
  const box = await page.locator(selector).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down({ button });
  if (clickLost) await page.mouse.move(640, 400);
  await page.mouse.up({ button });
}

describe('chrome bar requests', () => {
  it('navigates to the reserved path on the same origin, without query or fragment, and the page stays', async () => {
    const { page, errors, close } = await b.openPage({ before: [FAKE_CLOCK] });
    try {
      const requests = [];
      await page.route('**/__ostrel_win_chrome__/**', (route) => {
        const r = route.request();
        requests.push({ url: r.url(), navigation: r.isNavigationRequest(), main: r.frame() === page.mainFrame(), method: r.method() });
        // What the native navigation policy does with these.
        return route.abort('aborted');
      });
      const start = b.server.url('/pages/mail.html?folder=inbox&view=1#message-42');
      await page.goto(start);
      await page.evaluate(() => { window.__probe.cancelNavigations = false; });
      const actions = ['refresh', 'minimize', 'maximize', 'close'];
      for (const [i, action] of actions.entries()) {
        await press(page, { at: T0 + i * 1000, target: action });
        await page.waitForFunction((n) => window.__probe.navigations.length === n, i + 1);
        await expectRequests(requests, i + 1);
      }
      const origin = b.server.origin;
      assert.deepEqual(requests, actions.map((a) => ({ url: `${origin}/__ostrel_win_chrome__/${a}`, navigation: true, main: true, method: 'GET' })));
      // The location was assigned without query or fragment.
      assert.deepEqual(await page.evaluate(() => window.__probe.navigations), actions.map((a) => `${origin}/__ostrel_win_chrome__/${a}`));
      assert.equal(page.url(), start);
      assert.equal(await page.evaluate(() => document.querySelectorAll('#ostrel-win-chrome').length), 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // Each case ends with a control press a second later; seeing only it after
  // the case's own presses shows that nothing else was requested on the way.
  const cases = [
    { what: 'one primary press, pointerdown and click', presses: [{ at: 0, target: 'close' }], want: ['close'], inputs: ['pointerdown:0:bar', 'click:0:bar'] },
    { what: 'a press whose click is lost', presses: [{ at: 0, target: 'maximize', clickLost: true }], want: ['maximize'], inputs: ['pointerdown:0:bar', 'click:0'] },
    { what: 'a second press within 250 ms', presses: [{ at: 0, target: 'minimize' }, { at: 249, target: 'maximize' }], want: ['minimize'] },
    { what: 'a second press at once', presses: [{ at: 0, target: 'minimize' }, { at: 0, target: 'minimize' }], want: ['minimize'] },
    { what: 'presses exactly 250 ms apart', presses: [{ at: 0, target: 'minimize' }, { at: 250, target: 'maximize' }], want: ['minimize', 'maximize'] },
    { what: 'presses 400 ms apart', presses: [{ at: 0, target: 'maximize' }, { at: 400, target: 'maximize' }], want: ['maximize', 'maximize'] },
    { what: 'a secondary button press', presses: [{ at: 0, target: 'close', button: 'right' }], want: [], inputs: ['pointerdown:2:bar'] },
    { what: 'a middle button press', presses: [{ at: 0, target: 'close', button: 'middle' }], want: [], inputs: ['pointerdown:1:bar'] },
    { what: 'a press on the drag area', presses: [{ at: 0, target: 'drag' }], want: [], inputs: ['pointerdown:0:bar', 'click:0:bar'] },
  ];

  for (const c of cases) {
    it(`${c.what} requests ${c.want.length ? c.want.join(', ') : 'nothing'}`, async () => {
      const { page, errors, close } = await b.openPage({ before: [FAKE_CLOCK] });
      try {
        await page.goto(b.server.url('/pages/mail.html'));
        for (const p of c.presses) await press(page, { ...p, at: T0 + p.at });
        if (c.inputs) assert.deepEqual(await page.evaluate(() => window.__probe.inputs), c.inputs);
        await press(page, { at: T0 + 10_000, target: 'refresh' });
        const paths = await page.evaluate(() => window.__probe.navigations.map((u) => new URL(u).pathname));
        assert.deepEqual(paths, [...c.want, 'refresh'].map((a) => `/__ostrel_win_chrome__/${a}`));
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  it('keeps the debounce across a re-created bar', async () => {
    const { page, close } = await b.openPage({ before: [FAKE_CLOCK] });
    try {
      await page.goto(b.server.url('/pages/mail.html'));
      await press(page, { at: T0, target: 'minimize' });
      await page.evaluate(async () => {
        document.getElementById('ostrel-win-chrome').remove();
        await window.__probe.frames(2);
      });
      await press(page, { at: T0 + 100, target: 'maximize' });
      await press(page, { at: T0 + 10_000, target: 'refresh' });
      const paths = await page.evaluate(() => window.__probe.navigations.map((u) => new URL(u).pathname));
      assert.deepEqual(paths, ['/__ostrel_win_chrome__/minimize', '/__ostrel_win_chrome__/refresh']);
    } finally {
      await close();
    }
  });
});

async function expectRequests(requests, n) {
  for (let i = 0; i < 200 && requests.length < n; i++) await new Promise((r) => setTimeout(r, 25));
  assert.equal(requests.length, n);
}
