'use strict';
// The three page scripts, registered the way the main web view registers them:
// the exact bytes the program embeds, added at document creation. All three
// run in every frame: the engine runs top-level-only scripts in sub-frames too,
// and the chrome bar script guards itself.
const fs = require('node:fs');
const path = require('node:path');

// The build writes the embedded texts (the sources with the bar's geometry
// filled in) to page/ beside the embedding; ctest passes that folder in
// OSTREL_SCRIPTS_DIR. Pointing it at other copies shows the tests failing.
const DEFAULT_DIR = path.join(__dirname, '..', '..', '..', 'build', 'linux', 'src', 'ostrel-base', 'scripts', 'page');
const DIR = process.env.OSTREL_SCRIPTS_DIR || DEFAULT_DIR;
if (!fs.existsSync(path.join(DIR, 'window_chrome.js'))) {
  throw new Error(`no page scripts in ${DIR}: configure the build (cmake --preset linux) or set OSTREL_SCRIPTS_DIR`);
}
const read = (name) => fs.readFileSync(path.join(DIR, name), 'utf8');

// In the order the main window registers them and the page-load handler
// evaluates them.
const SCRIPTS = [
  { name: 'font', text: read('font_substitution.js') },
  { name: 'toolbar', text: read('toolbar_hide.js') },
  { name: 'chrome', text: read('window_chrome.js') },
];

// The bar's press script, which a backend calls with its way to the host.
const PRESS_SCRIPT = read('chrome_press.js');

// Registers raw texts through the DevTools protocol so the bytes run unwrapped.
async function addAtDocumentCreation(page, texts) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Page.enable');
  for (const source of texts) await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source });
  return cdp;
}

function addPageScripts(page, { before = [], only } = {}) {
  const chosen = SCRIPTS.filter((s) => !only || only.includes(s.name)).map((s) => s.text);
  return addAtDocumentCreation(page, [...before, ...chosen]);
}

// What the page-load handler does: evaluate the three texts in the document,
// in order, each on its own. Returns the errors, which the native side ignores
// but a test wants to see.
function reevaluate(frame) {
  return frame.evaluate((texts) => {
    const errors = [];
    for (const t of texts) {
      try {
        (0, eval)(t);
      } catch (e) {
        errors.push(String(e));
      }
    }
    return errors;
  }, SCRIPTS.map((s) => s.text));
}

module.exports = { SCRIPTS, PRESS_SCRIPT, addPageScripts, addAtDocumentCreation, reevaluate };
