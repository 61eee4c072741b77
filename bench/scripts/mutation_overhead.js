#!/usr/bin/env node
'use strict';
// Main-thread cost of the three page scripts on a page that mutates its DOM
// about 10,000 times a second: the same page without and with the scripts,
// measured in one run, in mirrored order (ABCCBA) to cancel drift. The third
// variant, one empty subtree observer, shows how much of the cost is the
// engine's bookkeeping for any subtree observer rather than the scripts' work.
//
//   node bench/scripts/mutation_overhead.js [--seconds 5] [--rate 10000] [--cycles 3]
//
// Needs tests/scripts/node_modules (scripts/install-deps.sh installs it).
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchBrowser } = require('../../tests/scripts/lib/browser');
const { addPageScripts, addAtDocumentCreation } = require('../../tests/scripts/lib/scripts');

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const SECONDS = option('seconds', 5);
const RATE = option('rate', 10000);
const CYCLES = option('cycles', 3);

function serve() {
  const page = fs.readFileSync(path.join(__dirname, 'churn.html'));
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(page);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const EMPTY_OBSERVER = 'new MutationObserver(function () {}).observe(document, { childList: true, subtree: true });';

const VARIANTS = {
  without: async () => {},
  with: (page) => addPageScripts(page),
  'bare observer': (page) => addAtDocumentCreation(page, [EMPTY_OBSERVER]),
};

async function measure(browser, url, variant) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await VARIANTS[variant](page);
  await page.goto(url);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 500)));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  const run = await page.evaluate(([rate, ms]) => window.runChurn(rate, ms), [RATE, SECONDS * 1000]);
  const after = await metrics();
  await context.close();
  const delta = (k) => (after[k] - before[k]) * 1000;
  return {
    task: delta('TaskDuration'),
    script: delta('ScriptDuration'),
    style: delta('RecalcStyleDuration'),
    layout: delta('LayoutDuration'),
    mutations: run.mutations,
    frames: run.frames,
  };
}

const fmt = (ms) => ms.toFixed(1).padStart(8);

(async () => {
  const server = await serve();
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await launchBrowser();
  const names = Object.keys(VARIANTS);
  const results = Object.fromEntries(names.map((n) => [n, []]));
  try {
    console.log(`page mutating ${RATE}/s for ${SECONDS} s, ${CYCLES} cycle(s), load average ${os.loadavg()[0].toFixed(2)}`);
    console.log('run  variant        main-thread ms  script ms  style ms  layout ms  mutations  frames');
    let n = 0;
    for (let c = 0; c < CYCLES; c++) {
      for (const variant of [...names, ...[...names].reverse()]) {
        const r = await measure(browser, url, variant);
        results[variant].push(r);
        console.log(
          `${String(++n).padStart(3)}  ${variant.padEnd(13)}  ${fmt(r.task)}        ${fmt(r.script)}  ${fmt(r.style)}  ${fmt(r.layout)}  ${String(r.mutations).padStart(9)}  ${String(r.frames).padStart(6)}`,
        );
      }
    }
  } finally {
    await browser.close();
    server.close();
  }
  const mean = (xs, k) => xs.reduce((s, x) => s + x[k], 0) / xs.length;
  const median = (xs, k) => {
    const v = xs.map((x) => x[k]).sort((p, q) => p - q);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  };
  const pct = (with_, without) => `${(with_ / without).toFixed(4)} (${(((with_ - without) / without) * 100).toFixed(2)} %)`;
  for (const [label, k] of [['main-thread', 'task'], ['script', 'script']]) {
    const a = mean(results.without, k);
    const line = names.map((v) => `${v} ${mean(results[v], k).toFixed(1)}`).join(', ');
    console.log(`mean ${label} ms: ${line}; with/without ${pct(mean(results.with, k), a)}`);
  }
  console.log(`median main-thread ms: ${names.map((v) => `${v} ${median(results[v], 'task').toFixed(1)}`).join(', ')}`);
  console.log(`scripts against the bare observer (main-thread, means): ${pct(mean(results.with, 'task'), mean(results['bare observer'], 'task'))}`);
  console.log(`overhead ratio (main-thread, means): ${pct(mean(results.with, 'task'), mean(results.without, 'task'))}; goal under 2 %`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
