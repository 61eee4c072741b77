'use strict';
// Debian's Chromium, headless, driven by playwright-core. Each launch gets a
// fresh profile directory from playwright.
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.OSTREL_CHROMIUM || '/usr/bin/chromium';

const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-quic',
];

async function launchBrowser({ env } = {}) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    env: env ? { ...process.env, ...env } : undefined,
    timeout: 60_000,
  });
}

module.exports = { launchBrowser, CHROMIUM };
