#!/usr/bin/env node
'use strict';
// Main-thread cost of the three page scripts on a page that mutates its DOM
// about 10,000 times a second: the same page with and without the scripts,
// measured in one run, in alternating order (ABBA) to cancel drift.
//
//   node bench/scripts/mutation_overhead.js [--seconds 5] [--rate 10000] [--cycles 3]
//
// Needs tests/scripts/node_modules (scripts/install-deps.sh installs it).
const http = require('node:http');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launchBrowser } = require('../../tests/scripts/lib/browser');
const { addPageScripts } = require('../../tests/scripts/lib/scripts');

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

async function measure(browser, url, withScripts) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  if (withScripts) await addPageScripts(page);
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
  const results = { without: [], with: [] };
  try {
    console.log(`page mutating ${RATE}/s for ${SECONDS} s, ${CYCLES} ABBA cycle(s), load average ${os.loadavg()[0].toFixed(2)}`);
    console.log('run  scripts   main-thread ms  script ms  style ms  layout ms  mutations  frames');
    let n = 0;
    for (let c = 0; c < CYCLES; c++) {
      for (const withScripts of [false, true, true, false]) {
        const r = await measure(browser, url, withScripts);
        results[withScripts ? 'with' : 'without'].push(r);
        console.log(
          `${String(++n).padStart(3)}  ${withScripts ? 'with   ' : 'without'}  ${fmt(r.task)}        ${fmt(r.script)}  ${fmt(r.style)}  ${fmt(r.layout)}  ${String(r.mutations).padStart(9)}  ${String(r.frames).padStart(6)}`,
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
    const b = mean(results.with, k);
    console.log(`mean ${label} ms: without ${a.toFixed(1)}, with ${b.toFixed(1)}; ratio ${pct(b, a)}`);
  }
  const am = median(results.without, 'task');
  const bm = median(results.with, 'task');
  console.log(`median main-thread ms: without ${am.toFixed(1)}, with ${bm.toFixed(1)}`);
  console.log(`overhead ratio (main-thread, means): ${pct(mean(results.with, 'task'), mean(results.without, 'task'))}; goal under 2 %`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
