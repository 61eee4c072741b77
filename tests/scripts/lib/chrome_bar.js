'use strict';
// The chrome bar's geometry from its one home, the file the build fills the
// bar script and the native side from.
const fs = require('node:fs');
const path = require('node:path');

const FILE = path.join(__dirname, '..', '..', '..', 'src', 'ostrel-base', 'scripts', 'chrome_bar.json');

// { barHeight, buttonWidth, buttons }
const BAR = JSON.parse(fs.readFileSync(FILE, 'utf8'));

module.exports = { BAR };
