'use strict';
// Serves the test pages from 127.0.0.1. /pages/<file> serves a file of pages/;
// /stream/<file> sends it up to the "<!--hold-->" marker and the rest only once
// /release is asked for, so a test can look at a document still being parsed.
// Any other path answers a small page, so a navigation that escapes the
// interception would still land somewhere visible.
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const PAGES = path.join(__dirname, '..', 'pages');

function startServer() {
  const held = [];
  const server = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://127.0.0.1');
    if (pathname === '/release') {
      for (const finish of held.splice(0)) finish();
      res.writeHead(204).end();
      return;
    }
    const stream = pathname.startsWith('/stream/');
    const prefix = stream ? '/stream/' : '/pages/';
    const name = pathname.startsWith(prefix) ? pathname.slice(prefix.length) : null;
    if (name && /^[\w.-]+\.html$/.test(name)) {
      fs.readFile(path.join(PAGES, name), (err, body) => {
        if (err) {
          res.writeHead(404).end();
          return;
        }
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
        const text = body.toString('utf8');
        const cut = stream ? text.indexOf('<!--hold-->') : -1;
        if (cut < 0) {
          res.end(body);
          return;
        }
        res.write(text.slice(0, cut));
        const finish = () => {
          clearTimeout(timer);
          res.end(text.slice(cut));
        };
        const timer = setTimeout(finish, 120_000);
        held.push(finish);
      });
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end('<!doctype html><title>elsewhere</title><p id="elsewhere">elsewhere</p>');
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        origin: `http://127.0.0.1:${port}`,
        url: (p) => `http://127.0.0.1:${port}${p}`,
        release: () => {
          for (const finish of held.splice(0)) finish();
        },
        close: () => {
          for (const finish of held.splice(0)) finish();
          return new Promise((r) => server.close(r));
        },
      });
    });
  });
}

module.exports = { startServer };
