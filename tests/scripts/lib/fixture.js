'use strict';
// One browser and two servers (two origins on 127.0.0.1) per test file; one
// context per page so every page starts with a fresh window.
const { before, after } = require('node:test');
const { launchBrowser } = require('./browser');
const { startServer } = require('./server');
const { addPageScripts } = require('./scripts');
const { INSTRUMENT } = require('./instrument');

function useBrowser({ env } = {}) {
  const state = { browser: null, server: null, other: null, contexts: [] };

  before(async () => {
    state.server = await startServer();
    state.other = await startServer();
    state.browser = await launchBrowser({ env });
  });

  after(async () => {
    if (state.browser) await state.browser.close();
    if (state.server) await state.server.close();
    if (state.other) await state.other.close();
  });

  // A page with the instrumentation and the page scripts registered at
  // document creation; `before` texts run ahead of the scripts, `only` picks
  // some of the scripts, `twice` registers them a second time.
  state.openPage = async ({ colorScheme = 'dark', before: extra = [], only, twice = false, instrument = true } = {}) => {
    const context = await state.browser.newContext({
      viewport: { width: 1280, height: 800 },
      colorScheme,
    });
    // The suite runs beside compilers on two cores: be patient, not racy.
    context.setDefaultTimeout(90_000);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const head = instrument ? [INSTRUMENT, ...extra] : extra;
    await addPageScripts(page, { before: head, only });
    if (twice) await addPageScripts(page, { only });
    return { page, errors, close: () => context.close() };
  };

  return state;
}

module.exports = { useBrowser };
