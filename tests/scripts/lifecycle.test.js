'use strict';
// Repeated runs, recovery of removed parts, and the loop-avoidance rule: the
// observers never feed themselves, and an idle page goes quiet.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { useBrowser } = require('./lib/fixture');
const { SCRIPTS, reevaluate } = require('./lib/scripts');

const b = useBrowser();
const IDS = ['ostrel-win-font-fix', 'ostrel-win-toolbar-hide', 'ostrel-win-chrome-style', 'ostrel-win-chrome'];

function countIds(page) {
  return page.evaluate((ids) => ids.map((id) => document.querySelectorAll('#' + id).length), IDS);
}

// Waits until the scripts' frame callbacks stop, then returns their count.
async function settle(page) {
  return page.evaluate(async () => {
    const p = window.__probe;
    for (let i = 0; i < 100; i++) {
      const before = p.rafRuns;
      await p.frames(5);
      if (p.rafRuns === before) return before;
    }
    throw new Error('the page never settled');
  });
}

describe('repeated runs', () => {
  it('create no second element, listener or observer', async () => {
    // Registered twice at document creation, then evaluated twice more after
    // the load, as the page-load handler does.
    const { page, errors, close } = await b.openPage({ twice: true });
    try {
      await page.goto(b.server.url('/pages/app.html'));
      await page.evaluate(() => {
        window.__firstObservers = [window.__ostrelBaseToolbarObserver, window.__ostrelWinChromeObserver];
      });
      assert.deepEqual(await reevaluate(page.mainFrame()), []);
      assert.deepEqual(await reevaluate(page.mainFrame()), []);
      await settle(page);
      const state = await page.evaluate(() => ({
        observers: window.__probe.observersCreated,
        loadListeners: window.__probe.domContentLoadedListeners,
        barListeners: window.__probe.barListeners,
        sameObservers: window.__ostrelBaseToolbarObserver === window.__firstObservers[0] &&
          window.__ostrelWinChromeObserver === window.__firstObservers[1],
      }));
      assert.deepEqual(await countIds(page), [1, 1, 1, 1]);
      // The bar: its press (pointerdown, click) and its pointer coming back (pointermove).
      assert.deepEqual(state, { observers: 2, loadListeners: 2, barListeners: 3, sameObservers: true });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('recovery', () => {
  const cases = [
    ['the bar', ['remove:ostrel-win-chrome']],
    ['the bar style', ['remove:ostrel-win-chrome-style']],
    ['the bar and its style', ['remove:ostrel-win-chrome', 'remove:ostrel-win-chrome-style']],
    ['the toolbar style', ['remove:ostrel-win-toolbar-hide']],
    ['the toolbar style text', ['text:ostrel-win-toolbar-hide']],
    ['the bar style text', ['text:ostrel-win-chrome-style']],
    ['the bar and both styles', ['remove:ostrel-win-chrome', 'remove:ostrel-win-chrome-style', 'remove:ostrel-win-toolbar-hide']],
  ];

  it('brings back what the page removed or altered within one animation frame', async (t) => {
    const { page, errors, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/app.html'));
      await settle(page);
      const original = await page.evaluate(() => ({
        toolbar: document.getElementById('ostrel-win-toolbar-hide').textContent,
        chrome: document.getElementById('ostrel-win-chrome-style').textContent,
      }));
      for (const [what, steps] of cases) {
        await t.test(what, async () => {
          const after = await page.evaluate(async (steps) => {
            for (const step of steps) {
              const [op, id] = step.split(':');
              const el = document.getElementById(id);
              if (op === 'remove') el.remove();
              else el.textContent = '/* replaced by the page */';
            }
            // Let the observers run and ask for their frame, then ask for one
            // after them: it runs at the end of that same frame.
            await Promise.resolve();
            await new Promise((resolve) => window.__probe.origRAF(resolve));
            const bar = document.getElementById('ostrel-win-chrome');
            return {
              toolbar: document.getElementById('ostrel-win-toolbar-hide')?.textContent,
              chrome: document.getElementById('ostrel-win-chrome-style')?.textContent,
              bar: bar ? bar.querySelectorAll('button').length : 0,
            };
          }, steps);
          assert.deepEqual(after, { ...original, bar: 4 });
          assert.deepEqual(await countIds(page), [1, 1, 1, 1]);
        });
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('loop avoidance', () => {
  const cases = [
    // [scripts, observers and so at most that many checks per frame]
    [['font', 'toolbar'], 1],
    [['font', 'toolbar', 'chrome'], 2],
  ];

  for (const [only, perFrame] of cases) {
    it(`a page that keeps changing the scripts' styles causes no style rewrite and at most ${perFrame} check(s) per frame with ${only.join(', ')}`, async () => {
      const { page, errors, close } = await b.openPage({ only });
      try {
        await page.goto(b.server.url('/pages/busy.html'));
        await settle(page);
        const r = await page.evaluate(async () => {
          const p = window.__probe;
          const styles = ['ostrel-win-toolbar-hide', 'ostrel-win-chrome-style'].filter((id) => document.getElementById(id));
          p.watchStyleWrites(styles);
          p.resetFrames();
          window.startChurn(styles);
          await p.frames(60);
          window.stopChurn();
          return { mutations: window.mutations, runs: p.rafRuns, frames: p.runsByFrame.size, max: p.maxRunsPerFrame(), writes: p.styleWrites };
        });
        assert.equal(r.writes, 0, 'style rewritten');
        assert.ok(r.max <= perFrame, `${r.max} checks in one frame`);
        // The instrumentation did see the checks, and bursts were coalesced.
        assert.ok(r.runs >= 30, `only ${r.runs} checks in 60 frames`);
        assert.ok(r.mutations > 3 * r.runs, `${r.mutations} mutations, ${r.runs} checks`);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  it('a page that keeps changing only its own elements asks for no animation frame', async () => {
    // Without compositing, each request keeps the engine's display refresh
    // running: a wake-up every frame on a page that draws nothing.
    const { page, errors, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/busy.html'));
      await settle(page);
      const r = await page.evaluate(async () => {
        const p = window.__probe;
        const requests = p.rafRequests;
        window.startChurn();
        await p.frames(60);
        window.stopChurn();
        return { mutations: window.mutations, requests: p.rafRequests - requests };
      });
      assert.ok(r.mutations > 100, `only ${r.mutations} mutations`);
      assert.equal(r.requests, 0, `${r.requests} animation frames requested for ${r.mutations} mutations`);
      assert.deepEqual(await countIds(page), [1, 1, 1, 1]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('an idle page runs no animation-frame callbacks once settled, also after a page-load evaluation', async () => {
    const { page, errors, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/app.html'));
      const settled = await settle(page);
      const quiet = () => page.evaluate(async () => {
        const before = window.__probe.rafRuns;
        await window.__probe.frames(30);
        return window.__probe.rafRuns - before;
      });
      assert.equal(await quiet(), 0);
      // The evaluation writes no style that is unchanged; a check or two may
      // still run for the evaluation's own work.
      assert.deepEqual(await reevaluate(page.mainFrame()), []);
      const afterEval = await settle(page);
      assert.ok(afterEval - settled <= 2, `${afterEval - settled} checks after the evaluation`);
      assert.equal(await quiet(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('a page-load evaluation leaves an unchanged font style alone and writes back one the page altered', async () => {
    // Replacing the text, even with the same text, replaces the style sheet,
    // and the engine styles and lays out the whole page again.
    const { page, errors, close } = await b.openPage();
    try {
      await page.goto(b.server.url('/pages/app.html'));
      await settle(page);
      const watch = () => page.evaluate(() => {
        const el = document.getElementById('ostrel-win-font-fix');
        window.__fontSheet = el.sheet;
        window.__fontWrites = 0;
        new MutationObserver((records) => { window.__fontWrites += records.length; })
          .observe(el, { childList: true, characterData: true, subtree: true });
        return el.textContent;
      });
      const seen = () => page.evaluate(async () => {
        await Promise.resolve();
        const el = document.getElementById('ostrel-win-font-fix');
        return { writes: window.__fontWrites, sameSheet: el.sheet === window.__fontSheet, text: el.textContent };
      });
      const original = await watch();
      assert.deepEqual(await reevaluate(page.mainFrame()), []);
      assert.deepEqual(await seen(), { writes: 0, sameSheet: true, text: original });

      await page.evaluate(() => { document.getElementById('ostrel-win-font-fix').textContent = '/* the page */'; });
      await watch();
      assert.deepEqual(await reevaluate(page.mainFrame()), []);
      const after = await seen();
      assert.equal(after.text, original);
      assert.ok(after.writes > 0 && !after.sameSheet, 'the altered text was not written back');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('the instrumentation sees the loop an unconditional observed write would cause', async () => {
    // The toolbar script made to check after every change, as if it never
    // knew its own text, and to write unconditionally.
    const toolbar = SCRIPTS.find((s) => s.name === 'toolbar').text;
    const guarded = 'if (style.textContent !== STYLE_TEXT) style.textContent = STYLE_TEXT;';
    const remembered = 'ownText = style.firstChild;';
    assert.ok(toolbar.includes(guarded) && toolbar.includes(remembered), 'the guarded write moved; update this control');
    const looping = toolbar.replace(guarded, 'style.textContent = STYLE_TEXT;').replace(remembered, '');
    const { page, close } = await b.openPage({ only: [], before: [looping] });
    try {
      await page.goto(b.server.url('/pages/plain.html'));
      const runs = await page.evaluate(async () => {
        await window.__probe.frames(10);
        const before = window.__probe.rafRuns;
        await window.__probe.frames(30);
        return window.__probe.rafRuns - before;
      });
      assert.ok(runs >= 25, `only ${runs} callbacks in 30 frames`);
    } finally {
      await close();
    }
  });
});
