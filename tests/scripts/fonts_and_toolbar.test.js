'use strict';
// Font substitution and toolbar hiding, in every frame, from document creation.
const { describe, it, after } = require('node:test');
const assert = require('node:assert/strict');
const { useBrowser } = require('./lib/fixture');
const { makeFontEnv, missingFonts, renderedFace, STAND_INS } = require('./lib/fonts');

const missing = missingFonts();
const fonts = missing.length ? null : makeFontEnv();
after(() => fonts && fonts.cleanup());
const b = useBrowser({ env: fonts ? fonts.env : undefined });

describe('font substitution', () => {
  const [UI, EMOJI] = STAND_INS.map((f) => f.face);
  const cases = [
    // [what, selector, face]
    ['a family the service asks for, outside the forced elements', '#sf', UI],
    ['the emoji family', '#emoji', EMOJI],
    ['the ProseMirror editor over the page\'s own font', '#editor', UI],
    ['the ck-content editor over the page\'s own font', '#ck', UI],
    ['an editable area over the page\'s own font', '#editable', UI],
  ];

  it('renders in the mapped local fonts', { skip: missing.length ? `missing ${missing}` : false }, async (t) => {
    const { page, errors, close } = await b.openPage({ only: ['font'] });
    try {
      await page.goto(b.server.url('/pages/fonts.html'));
      await page.evaluate(() => document.fonts.ready);
      // Control: an unknown family lands on neither stand-in by chance.
      const fallback = await renderedFace(page, '#unknown');
      assert.ok(![UI, EMOJI].includes(fallback), fallback);
      for (const [what, selector, face] of cases) {
        await t.test(what, async () => assert.equal(await renderedFace(page, selector), face));
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('writes its style text exactly', async () => {
    const { page, close } = await b.openPage({ only: ['font'] });
    try {
      await page.goto(b.server.url('/pages/plain.html'));
      const text = await page.evaluate(() => document.getElementById('ostrel-win-font-fix').textContent);
      const faces = text.match(/@font-face\{[^}]*\}/g);
      assert.equal(faces.length, 11);
      assert.equal(faces[0], '@font-face{font-family:"-apple-system";src:local("Segoe UI"),local("Arial");}');
      assert.equal(faces[10], '@font-face{font-family:"Apple Color Emoji";src:local("Segoe UI Emoji"),local("Segoe UI Symbol");}');
      assert.ok(
        text.endsWith(
          'html,body,p,span,div,li,td,th,input,textarea,[contenteditable],.ck-content,.ProseMirror{' +
            'font-family:"Segoe UI","Helvetica Neue",Arial,sans-serif !important;}',
        ),
      );
    } finally {
      await close();
    }
  });
});

describe('toolbar hiding', () => {
  it('collapses the toolbar to zero height while it keeps its full width', async () => {
    const { page, close } = await b.openPage({ only: ['font', 'toolbar'] });
    try {
      await page.goto(b.server.url('/pages/toolbar.html'));
      const box = await page.evaluate(() => {
        const el = document.getElementById('toolbar');
        const s = getComputedStyle(el);
        return {
          height: el.getBoundingClientRect().height,
          offsetWidth: el.offsetWidth,
          viewport: document.documentElement.clientWidth,
          visibility: s.visibility,
          opacity: s.opacity,
          pointerEvents: s.pointerEvents,
          position: s.position,
          zIndex: s.zIndex,
        };
      });
      assert.deepEqual(box, {
        height: 0,
        offsetWidth: box.viewport,
        viewport: box.viewport,
        visibility: 'hidden',
        opacity: '0',
        pointerEvents: 'none',
        position: 'absolute',
        zIndex: '-1',
      });
      assert.ok(box.viewport > 0);
    } finally {
      await close();
    }
  });
});

describe('document creation', () => {
  it('runs before the document has an element without throwing, and styles the page once it has one', async () => {
    const { page, errors, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/plain.html'));
      const state = await page.evaluate(() => ({
        atCreation: window.__probe.atCreation,
        font: document.querySelectorAll('#ostrel-win-font-fix').length,
        toolbar: document.querySelectorAll('#ostrel-win-toolbar-hide').length,
        chromeStyle: document.querySelectorAll('#ostrel-win-chrome-style').length,
        bar: document.querySelectorAll('#ostrel-win-chrome').length,
        observer: window.__ostrelBaseToolbarObserver instanceof window.__probe.OrigObserver,
        listeners: window.__probe.domContentLoadedListeners,
      }));
      // The state the scripts must survive is really the one they met.
      assert.deepEqual(state.atCreation, { documentElement: false, head: false });
      assert.deepEqual(errors, []);
      assert.deepEqual(
        { font: state.font, toolbar: state.toolbar, chromeStyle: state.chromeStyle, bar: state.bar },
        { font: 1, toolbar: 1, chromeStyle: 1, bar: 1 },
      );
      assert.equal(state.observer, true);
      assert.equal(state.listeners, 2, 'one "DOMContentLoaded" listener each for the font and bar scripts');
    } finally {
      await close();
    }
  });

  it('hides the toolbar while the document is still being parsed', async () => {
    const { page, errors, close } = await b.openPage({ only: ['font', 'toolbar'] });
    try {
      await page.goto(b.server.url('/stream/slow.html'), { waitUntil: 'commit' });
      await page.waitForFunction(() => document.getElementById('first'));
      const during = await page.waitForFunction(() => {
        const style = document.getElementById('ostrel-win-toolbar-hide');
        return style && { readyState: document.readyState, height: document.getElementById('toolbar').offsetHeight };
      });
      assert.deepEqual(await during.jsonValue(), { readyState: 'loading', height: 0 });
      await b.server.release();
      await page.waitForFunction(() => document.readyState !== 'loading');
      const after = await page.evaluate(() => ({
        toolbar: document.querySelectorAll('#ostrel-win-toolbar-hide').length,
        font: document.querySelectorAll('#ostrel-win-font-fix').length,
      }));
      assert.deepEqual(after, { toolbar: 1, font: 1 });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('sub-frames', () => {
  it('get the font and toolbar styles but no bar, no bar style and no flag', async () => {
    const { page, errors, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/frames.html?other=' + encodeURIComponent(b.other.origin)));
      await page.waitForFunction(() => document.getElementById('cross'));
      const frames = page.frames().filter((f) => f !== page.mainFrame());
      assert.equal(frames.length, 2);
      const origins = [];
      for (const frame of frames) {
        await frame.waitForLoadState('load');
        origins.push(new URL(frame.url()).origin);
        const state = await frame.evaluate(() => ({
          font: document.querySelectorAll('#ostrel-win-font-fix').length,
          toolbar: document.querySelectorAll('#ostrel-win-toolbar-hide').length,
          toolbarHeight: document.getElementById('toolbar').offsetHeight,
          bar: document.querySelectorAll('#ostrel-win-chrome').length,
          chromeStyle: document.querySelectorAll('#ostrel-win-chrome-style').length,
          flag: '__ostrelWinChrome' in window,
          observer: '__ostrelWinChromeObserver' in window,
        }));
        assert.deepEqual(state, {
          font: 1, toolbar: 1, toolbarHeight: 0, bar: 0, chromeStyle: 0, flag: false, observer: false,
        }, frame.url());
      }
      assert.deepEqual(origins.sort(), [b.other.origin, b.server.origin].sort());
      assert.equal(await page.evaluate(() => document.querySelectorAll('#ostrel-win-chrome').length), 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
