'use strict';
// Windows fonts do not exist here. A private fontconfig setup gives Chromium
// stand-ins under the Windows names: "Segoe UI" is a copy of a monospace face
// and "Segoe UI Emoji" of its bold cut, so the face a text renders in
// tells which local font the page ended up with.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const DEJAVU = '/usr/share/fonts/truetype/dejavu';
const STAND_INS = [
  // `face` is how Chromium reports the copy it rendered with.
  { file: 'DejaVuSansMono.ttf', as: 'Segoe UI', face: 'DejaVuSansMono' },
  { file: 'DejaVuSansMono-Bold.ttf', as: 'Segoe UI Emoji', face: 'DejaVuSansMono-Bold' },
];

function missingFonts() {
  return STAND_INS.filter((f) => !fs.existsSync(path.join(DEJAVU, f.file))).map((f) => f.file);
}

// Returns the environment for Chromium and a cleanup function.
function makeFontEnv() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-fonts-'));
  const renames = STAND_INS.map((f, i) => {
    const copy = path.join(dir, `stand-in-${i}.ttf`);
    fs.copyFileSync(path.join(DEJAVU, f.file), copy);
    const name = `<string>${f.as}</string>`;
    return `  <match target="scan">
    <test name="file"><string>${copy}</string></test>
    <edit name="family" mode="assign">${name}</edit>
    <edit name="fullname" mode="assign">${name}</edit>
    <edit name="postscriptname" mode="assign"><string>${f.as.replace(/ /g, '')}</string></edit>
  </match>`;
  });
  const conf = `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>${dir}</dir>
  <cachedir>${path.join(dir, 'cache')}</cachedir>
${renames.join('\n')}
</fontconfig>
`;
  const file = path.join(dir, 'fonts.conf');
  fs.writeFileSync(file, conf);
  return {
    env: { FONTCONFIG_FILE: file },
    cleanup: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// The platform face Chromium used for the text of the element.
async function renderedFace(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument');
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    return fonts.map((f) => f.postScriptName).join(',');
  } finally {
    await cdp.detach();
  }
}

module.exports = { makeFontEnv, missingFonts, renderedFace, STAND_INS };
