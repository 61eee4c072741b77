'use strict';
// The press script the backends run beside the bar: trusted primary presses
// on the bar's buttons reach the host's function, one per press, debounced
// like the bar, and the bar's own navigation never starts.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { useBrowser } = require('./lib/fixture');
const { FAKE_CLOCK } = require('./lib/instrument');
const { PRESS_SCRIPT } = require('./lib/scripts');
const { BAR } = require('./lib/chrome_bar');

const b = useBrowser();
const T0 = 1700000000000;
// As a backend calls it: with the function that carries a name to the host.
const BOUND_PRESS = `(${PRESS_SCRIPT})(function (name) { (window.__posted = window.__posted || []).push(name); });`;

async function press(page, { at, target, button = 'left' }) {
  await page.evaluate((now) => window.__setNow(now), at);
  const box = await page.locator(`#${BAR.rootId} [data-action="${target}"]`).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down({ button });
  await page.mouse.up({ button });
}

const posted = (page) => page.evaluate(() => window.__posted || []);

describe('chrome bar presses for the host', () => {
  const cases = [
    { what: 'each button once', presses: ['refresh', 'minimize', 'maximize', 'close'].map((t, i) => ({ at: i * 1000, target: t })), want: ['refresh', 'minimize', 'maximize', 'close'] },
    { what: 'a second press within the debounce', presses: [{ at: 0, target: 'minimize' }, { at: BAR.debounceMs - 1, target: 'maximize' }], want: ['minimize'] },
    { what: 'presses the debounce apart', presses: [{ at: 0, target: 'minimize' }, { at: BAR.debounceMs, target: 'maximize' }], want: ['minimize', 'maximize'] },
    { what: 'a secondary button press', presses: [{ at: 0, target: 'close', button: 'right' }], want: [] },
  ];
  for (const c of cases) {
    it(`${c.what} posts ${c.want.length ? c.want.join(', ') : 'nothing'}`, async () => {
      const { page, errors, close } = await b.openPage({ before: [FAKE_CLOCK, BOUND_PRESS] });
      try {
        await page.goto(b.server.url('/pages/mail.html'));
        for (const p of c.presses) await press(page, { ...p, at: T0 + p.at });
        assert.deepEqual(await posted(page), c.want);
        // Taken before the bar's own handlers: nothing navigated.
        assert.deepEqual(await page.evaluate(() => window.__probe.navigations), []);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  it('leaves a press the page makes up and an action outside the bar alone', async () => {
    const { page, errors, close } = await b.openPage({ before: [FAKE_CLOCK, BOUND_PRESS] });
    try {
      await page.goto(b.server.url('/pages/mail.html'));
      await page.evaluate((now) => window.__setNow(now), T0);
      // A script's click is not the user's: the bar handles it as its own.
      await page.evaluate((root) => document.querySelector(`#${root} [data-action="close"]`).click(), BAR.rootId);
      await page.evaluate((now) => {
        window.__setNow(now);
        const decoy = document.createElement('button');
        decoy.setAttribute('data-action', 'close');
        decoy.textContent = 'decoy';
        decoy.style.cssText = 'position:fixed;left:300px;top:300px;width:80px;height:40px;z-index:2147483647';
        document.body.appendChild(decoy);
      }, T0 + 1000);
      await page.mouse.click(340, 320);
      assert.deepEqual(await posted(page), []);
      const paths = await page.evaluate(() => window.__probe.navigations.map((u) => new URL(u).pathname));
      assert.deepEqual(paths, [`${BAR.actionPath}close`]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it('posts nothing where the host gave no way to post', async () => {
    const unbound = `(${PRESS_SCRIPT})(null);`;
    const { page, errors, close } = await b.openPage({ before: [FAKE_CLOCK, unbound] });
    try {
      await page.goto(b.server.url('/pages/mail.html'));
      await press(page, { at: T0, target: 'minimize' });
      const paths = await page.evaluate(() => window.__probe.navigations.map((u) => new URL(u).pathname));
      assert.deepEqual(paths, [`${BAR.actionPath}minimize`]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
