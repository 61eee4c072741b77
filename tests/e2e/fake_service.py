#!/usr/bin/env python3
"""A fake of the hosted mail service, python3 standard library only.

HTTPS on 127.0.0.1 with a certificate made at start (openssl), virtual hosts
by the Host header. Pages carry the service's toolbar classes; a sign-in page
sets the two auth cookies and holds a sub-frame; attachments come with
Content-Disposition and with the download attribute; target=_blank links go
to a sign-in host and to another site; a link goes back to the root.
Each page reports through a beacon what its script saw (chrome bar present,
top-level or framed), so tests can check without reaching into the page.
With --demo it serves a small web mail client instead (demo_mail.py), which
scripts/run.sh shows.
"""
import argparse
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import demo_mail
import spa_page

# The build's two auth cookie names (web-auth token, web-session token); the
# tests pass the configured ones with --auth-cookies.
AUTH = ("X-SERVICE-WEBAUTH-TOKEN", "X-SERVICE-DS-WEB-SESSION-TOKEN")


def set_auth_cookies(text):
    """Takes the build's names, comma-separated."""
    global AUTH
    names = tuple(text.split(","))
    if len(names) != 2 or not all(names):
        raise ValueError("--auth-cookies needs two names, comma-separated")
    AUTH = names

# Fixed places of the page's controls (CSS pixels inside the body, which the
# chrome bar pushes down by its height), so a test can click them on screen.
LINKS = [
    ("signin", "/signin", "Sign in", ""),
    ("root", "/", "Home", ""),
    ("att-cd", "/attachment/report.pdf", "report.pdf", ""),
    ("att-dl", "/files/notes.txt", "notes.txt", " download"),
    ("blank-signin", "https://{signin}/frame?from=blank", "Sign-in window", ' target="_blank"'),
    ("blank-other", "https://{other}/page", "Other site", ' target="_blank"'),
    ("keys", "/keys", "Keys page", ""),
    # One click that asks for a thousand windows of another site.
    ("flood-windows", "#", "Many windows",
     ' onclick="for (let i = 0; i < 1000; i++) window.open(\'https://{other}/page?n=\' + i, \'_blank\');'
     ' new Image().src = \'/__beacon?page=flood-windows\'; return false"'),
    ("att-long", "/long-attachment", "Long name", ""),
]

# An attachment name of 300 characters, "ü" among them (two bytes in UTF-8).
LONG_NAME = ("Jahresbericht-über-alles-" * 13)[:296] + ".pdf"
LINK_LEFT, LINK_TOP, LINK_WIDTH, LINK_HEIGHT, LINK_GAP = 40, 120, 260, 40, 60


def link_center(link_id):
    """Centre of a link in page pixels below the chrome bar."""
    index = [entry[0] for entry in LINKS].index(link_id)
    return LINK_LEFT + LINK_WIDTH // 2, LINK_TOP + index * LINK_GAP + LINK_HEIGHT // 2


BEACON = """<script>
addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
  const bar = !!document.getElementById('ostrel-win-chrome');
  const top = window.top === window;
  const report = new Image();
  // The sign-in page's report is answered with a renewed token: a second
  // report tells the test that the answer, and so the cookie, has arrived.
  report.onload = report.onerror = () => {
    if (top && '%s' === 'signin') new Image().src = '/__beacon?page=signin-answered';
  };
  report.src = '/__beacon?page=%s&bar=' + (bar ? 1 : 0) + '&top=' + (top ? 1 : 0) +
      '&flag=' + (window.__ostrelWinChrome ? 1 : 0);
})));
</script>"""


# The test's remote control of the mail page: the page fetches the queued
# commands every 100 ms and carries them out as the service's own script
# would (retitle itself, show a web notification, add a frame, fetch).
CONTROL = """<script>
(function () {
  const report = (q) => { new Image().src = '/__beacon?' + q; };
  function run(c) {
    if (c.title !== undefined) document.title = c.title;
    if (c.go) location.href = c.go;
    if (c.flood) {
      let i = 0;
      const timer = setInterval(() => {
        document.title = 'Inbox (' + (++i) + ') - Mail';
        if (i >= c.flood.count) {
          clearInterval(timer);
          document.title = c.flood.final;
          report('page=flood-done&changes=' + i);
        }
      }, 4);
    }
    if (c.permission) report('page=permission&state=' + Notification.permission);
    if (c.notify) {
      const body = c.notify.repeat ? 'x'.repeat(c.notify.repeat) : c.notify.body;
      const n = new Notification(c.notify.title, {body: body, tag: c.notify.tag || ''});
      n.onclick = () => report('page=notify-click&title=' + encodeURIComponent(c.notify.title));
      n.onclose = () => report('page=notify-close&title=' + encodeURIComponent(c.notify.title));
    }
    if (c.notify_flood) {
      for (let i = 0; i < c.notify_flood; i++) new Notification('Flood ' + i, {body: 'flood'});
    }
    if (c.fetch) fetch(c.fetch, {cache: 'no-store'}).catch(() => {});
    if (c.go) location.href = c.go;
    if (c.cookies) c.cookies.forEach((text) => { document.cookie = text; });
    if (c.frame) {
      const f = document.createElement('iframe');
      f.src = c.frame;
      document.body.appendChild(f);
    }
  }
  (function poll() {
    fetch('/__control', {cache: 'no-store'}).then((r) => r.json()).then((cmds) => cmds.forEach(run))
      .catch(() => {}).finally(() => setTimeout(poll, 100));
  })();
})();
</script>"""

# A page of another site that asks to notify from inside a service page.
FOREIGN_NOTIFY = """<script>
Notification.requestPermission().then((p) => {
  new Image().src = '/__beacon?page=foreign-permission&state=' + p;
  try { new Notification('Foreign', {body: 'from another site'}); } catch (e) {}
});
</script>"""

# What the mail page sees of the window's comforts: its colour scheme (at
# load and on every change) and its zoom (the window's outer width over the
# viewport's CSS width, at load and on every resize), each with its time.
COMFORT = """<script>
(() => {
  const dark = matchMedia('(prefers-color-scheme: dark)');
  // Reports travel on connections of their own and may arrive out of order:
  // each carries the moment it was made.
  const report = (kind, extra) => {
    const at = (performance.timeOrigin + performance.now()).toFixed(3);
    new Image().src = '/__beacon?page=comfort&kind=' + kind + extra + '&at=' + at;
  };
  const scheme = () => report('scheme', '&dark=' + (dark.matches ? 1 : 0));
  const zoom = () => report('zoom', '&outer=' + outerWidth + '&inner=' + innerWidth);
  dark.addEventListener('change', scheme);
  addEventListener('resize', zoom);
  addEventListener('load', () => { scheme(); zoom(); });
})();
</script>"""

# A page that takes Ctrl+R for itself, as a mail service may for "reply".
KEYS = """<p>Keys</p><script>
addEventListener('keydown', (e) => {
  if (e.ctrlKey && e.key === 'r') {
    e.preventDefault();
    new Image().src = '/__beacon?page=keys&key=ctrl-r';
  }
});
</script>"""


# Text to find: which paragraph holds the selection (where the window's find
# puts the current match), and the keys the page receives.
FIND = """<p>apple one</p><p>pear</p><p>APPLE two</p><p>apple three</p><script>
(() => {
  const report = (q) => { new Image().src = '/__beacon?page=find&' + q; };
  document.addEventListener('selectionchange', () => {
    const s = getSelection();
    const para = s.anchorNode ? [...document.querySelectorAll('p')].findIndex((p) => p.contains(s.anchorNode)) : -1;
    if (s.toString()) report('sel=' + encodeURIComponent(s.toString()) + '&para=' + para);
  });
  addEventListener('keydown', (e) => report('key=' + encodeURIComponent(e.key)));
})();
</script>"""


# What another site's page sees of the window's bar: the site named on it and
# where its "Back to mail" and "Open in browser" are, in page pixels.
SITE_REPORT = """<p>Another site</p><script>
(() => {
  let told = '';
  document.addEventListener('pointerover', (e) => {
    const link = e.target.closest && e.target.closest('#ostrel-win-chrome [data-action]');
    if (link) new Image().src = '/__beacon?page=site-hover&action=' + link.getAttribute('data-action');
  });
  setInterval(() => {
    const host = document.querySelector('#ostrel-win-chrome .ostrel-win-chrome-host');
    const spot = (action) => {
      const link = document.querySelector('#ostrel-win-chrome [data-action="' + action + '"]');
      if (!link) return '';
      const r = link.getBoundingClientRect();
      return Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2);
    };
    const now = 'host=' + encodeURIComponent(host ? host.textContent : '') + '&back=' + spot('back-to-mail') +
        '&browser=' + spot('open-in-browser');
    if (now !== told) { told = now; new Image().src = '/__beacon?page=site&' + now; }
  }, 100);
})();
</script>"""


# A field to write in, large and alone on a white page, so that the engine's
# spelling marks are the only red on screen; it says when it has the focus.
SPELLING = """<textarea id="text" spellcheck="true" style="position:absolute;left:40px;top:40px;width:700px;
height:160px;font:32px sans-serif;border:0;outline:0;resize:none;color:#000;background:#fff"></textarea><script>
(() => {
  const text = document.getElementById('text');
  text.addEventListener('focus', () => { new Image().src = '/__beacon?page=spelling&focus=1'; });
  text.addEventListener('input', () => {
    new Image().src = '/__beacon?page=spelling&typed=' + encodeURIComponent(text.value);
  });
})();
</script>"""


def page(name, body, title="Mail"):
    return ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title></head><body>%s%s</body></html>"
            % (title, body, BEACON % (name, name))).encode()


class Service:
    def __init__(self, hosts, port=443, cert=None, key=None):
        self.hosts = hosts  # dict: service, signin, other
        self.requests = []  # (host, path, cookie header)
        self.beacons = []   # dicts
        self.commands = []  # for the mail page's control script
        self.renewals = []  # values handed out by /__renew, in order
        self.lock = threading.Lock()
        self.cond = threading.Condition(self.lock)
        self.port = port
        self.cert, self.key = cert, key
        # Benchmarks: None for the tests' page; "small" or "spa" for a quiet mail
        # page (no remote control) that signs the visitor in, as a kept session would.
        self.bench = None
        # How the responses that set or renew the auth cookies may be cached:
        # a service may well let the browser keep them, Set-Cookie and all.
        self.auth_cache = "no-store"
        # The values the service gives its tokens at sign-in (followed by the
        # cookie's number) and when it renews one after the sign-in page.
        self.token_prefix = "token-"
        self.renewed_value = "renewed"
        # The demo mode's web mail client (demo_mail.py), or None for the tests' pages.
        self.demo = None
        # Statuses the next requests for the mail page are answered with, in order
        # (a service having a bad moment); an empty list serves the page.
        self.mail_statuses = []

    def answer_mail_with(self, *statuses):
        with self.lock:
            self.mail_statuses.extend(statuses)

    def next_mail_status(self):
        with self.lock:
            return self.mail_statuses.pop(0) if self.mail_statuses else None

    # --- record keeping -----------------------------------------------------
    def note(self, host, path, cookies):
        with self.cond:
            self.requests.append({"host": host, "path": path, "cookies": cookies, "at": time.monotonic()})
            self.cond.notify_all()

    def note_beacon(self, query):
        with self.cond:
            self.beacons.append({k: v[0] for k, v in urllib.parse.parse_qs(query).items()})
            self.cond.notify_all()

    def wait_for(self, predicate, timeout=30):
        with self.cond:
            return self.cond.wait_for(lambda: predicate(self), timeout)

    def push(self, command):
        with self.lock:
            self.commands.append(command)

    def take_commands(self):
        with self.lock:
            commands, self.commands = self.commands, []
            return commands

    def snapshot(self):
        with self.lock:
            return list(self.requests), list(self.beacons)

    # --- serving ----------------------------------------------------------------
    def mail_page(self, cookies):
        signed_in = all(name in cookies for name in AUTH)
        links = []
        for i, (link_id, href, label, extra) in enumerate(LINKS):
            href = href.format(signin=self.hosts["signin"], other=self.hosts["other"])
            extra = extra.format(signin=self.hosts["signin"], other=self.hosts["other"])
            links.append('<a id="%s" href="%s"%s style="position:absolute;left:%dpx;top:%dpx;width:%dpx;'
                         'height:%dpx;background:#dde;display:block">%s</a>'
                         % (link_id, href, extra, LINK_LEFT, LINK_TOP + i * LINK_GAP, LINK_WIDTH, LINK_HEIGHT, label))
        toolbar = ('<header class="cloudos-toolbar app"><div class="toolbar-view">Service toolbar '
                   '<button>Compose</button></div></header>')
        state = '<p id="state">%s</p>' % ("signed in" if signed_in else "signed out")
        return page("mail-signed-in" if signed_in else "mail", toolbar + state + "".join(links) + CONTROL + COMFORT)

    def bench_mail_page(self):
        if self.bench == "spa":
            return page("mail", spa_page.shell(), "Inbox - Mail")
        return page("mail", '<header class="cloudos-toolbar app"><div class="toolbar-view">Service toolbar '
                    '</div></header><p id="state">signed in</p>')

    def handler(self):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def cookies(self):
                jar = {}
                for part in (self.headers.get("Cookie") or "").split(";"):
                    if "=" in part:
                        k, v = part.strip().split("=", 1)
                        jar[k] = v
                return jar

            def send(self, status, body, content_type="text/html; charset=utf-8", headers=(), cache="no-store"):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", cache)
                for k, v in headers:
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(body)

            def demo_page(self, url, cookies):
                demo = service.demo
                if url.path == "/mail":
                    # Signed in at the first visit, as a kept session would be.
                    domain = service.hosts["service_domain"]
                    headers = [] if all(name in cookies for name in AUTH) else [
                        ("Set-Cookie", "%s=demo-%s; Domain=%s; Path=/; Max-Age=86400; Secure; HttpOnly"
                         % (name, i, domain)) for i, name in enumerate(AUTH)]
                    return self.send(200, demo.inbox(), headers=headers)
                if url.path == "/mail/":
                    mailto = urllib.parse.parse_qs(url.query).get("compose", [""])[0]
                    return self.send(200, demo.compose(mailto))
                if url.path.startswith("/mail/message/"):
                    tail = url.path.rsplit("/", 1)[1]
                    shown = demo.message(int(tail)) if tail.isdigit() else None
                    if shown:
                        return self.send(200, shown)
                if url.path.startswith("/attachment/"):
                    name = urllib.parse.unquote(url.path.rsplit("/", 1)[1])
                    data, kind = demo.attachment(name)
                    return self.send(200, data, kind, [("Content-Disposition", "attachment; filename*=UTF-8''"
                                                        + urllib.parse.quote(name, safe=""))])
                return self.send(404, page("missing", "<p>Not here</p>"))

            def do_GET(self):
                host = (self.headers.get("Host") or "").split(":")[0]
                url = urllib.parse.urlsplit(self.path)
                cookies = self.cookies()
                if url.path == "/__beacon":
                    service.note_beacon(url.query)
                    # The service renews its session token from a background request after
                    # sign-in: no page load follows, so only a later save can catch it.
                    renewed = []
                    if "page=signin" in url.query and "top=1" in url.query:
                        renewed = [("Set-Cookie", "%s=%s; Domain=%s; Path=/; Max-Age=86400; Secure; HttpOnly"
                                    % (AUTH[1], service.renewed_value, service.hosts["service_domain"]))]
                    return self.send(204, b"", "text/plain", renewed, cache=service.auth_cache if renewed else "no-store")
                if url.path == "/__renew":
                    # A token renewed by a request of the page's own script, long after any load.
                    value = urllib.parse.parse_qs(url.query).get("value", ["renewed"])[0]
                    with service.cond:
                        service.renewals.append(value)
                        service.cond.notify_all()
                    return self.send(204, b"", "text/plain", [
                        ("Set-Cookie", "%s=%s; Domain=%s; Path=/; Max-Age=86400; Secure; HttpOnly"
                         % (AUTH[1], value, service.hosts["service_domain"]))], cache=service.auth_cache)
                if url.path == "/__control":
                    return self.send(200, json.dumps(service.take_commands()).encode(), "application/json")
                service.note(host, self.path, cookies)
                if service.bench and url.path == "/mail":
                    domain = service.hosts["service_domain"]
                    headers = [] if all(name in cookies for name in AUTH) else [
                        ("Set-Cookie", "%s=token-%s; Domain=%s; Path=/; Max-Age=86400; Secure; HttpOnly"
                         % (name, i, domain)) for i, name in enumerate(AUTH)]
                    return self.send(200, service.bench_mail_page(), headers=headers)
                if service.demo and (url.path.startswith("/mail") or url.path.startswith("/attachment/")):
                    return self.demo_page(url, cookies)
                if url.path == "/spa/app.js":
                    # Versioned like a bundle: a warm start may take it from the disk cache.
                    return self.send(200, spa_page.script(), "text/javascript",
                                     cache="public, max-age=31536000, immutable")
                if url.path == "/mail":
                    status = service.next_mail_status()
                    if status is not None:
                        return self.send(status, page("error", "<p>Service error %d</p>" % status))
                    return self.send(200, service.mail_page(cookies))
                if url.path == "/mail/":
                    return self.send(200, page("compose", "<p>Compose</p>", "Compose - Mail"))
                if url.path == "/notify-frame":
                    return self.send(200, page("foreign", FOREIGN_NOTIFY))
                if url.path == "/":
                    return self.send(200, page("root", '<p>Root of %s</p><a href="/mail">Mail</a>' % host))
                if url.path == "/signin":
                    frame = '<iframe src="https://%s/frame" width="400" height="200"></iframe>' % service.hosts["signin"]
                    domain = service.hosts["service_domain"]
                    headers = [("Set-Cookie", "%s=%s%s; Domain=%s; Path=/; Max-Age=86400; Secure; HttpOnly"
                                % (name, service.token_prefix, i, domain)) for i, name in enumerate(AUTH)]
                    return self.send(200, page("signin", '<p>Signed in</p>' + frame +
                                               '<a href="/mail">Mail</a>'), headers=headers, cache=service.auth_cache)
                if url.path == "/keys":
                    return self.send(200, page("keys", KEYS))
                if url.path == "/away":
                    return self.send(200, page("away", SITE_REPORT, "Another site"))
                if url.path == "/find":
                    return self.send(200, page("find", FIND))
                if url.path == "/spelling":
                    return self.send(200, page("spelling", SPELLING))
                if url.path == "/with-frame":
                    return self.send(200, page("with-frame", '<iframe src="/frame"></iframe>'))
                if url.path == "/frame":
                    return self.send(200, page("frame", "<p>Sign-in frame</p>"))
                if url.path.startswith("/attachment/"):
                    name = url.path.rsplit("/", 1)[1]
                    return self.send(200, b"%PDF-1.4 fake\n", "application/pdf",
                                     [("Content-Disposition", 'attachment; filename="%s"' % name)])
                if url.path.startswith("/attachment-cut/"):
                    # The connection breaks off after a part of the file.
                    name = url.path.rsplit("/", 1)[1]
                    self.send_response(200)
                    self.send_header("Content-Type", "application/pdf")
                    self.send_header("Content-Length", str(1 << 20))
                    self.send_header("Content-Disposition", 'attachment; filename="%s"' % name)
                    self.end_headers()
                    self.wfile.write(b"%PDF-1.4 " + b"x" * 4096)
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return None
                if url.path.startswith("/attachment-missing/"):
                    # An error page where the file should be, offered as the file.
                    name = url.path.rsplit("/", 1)[1]
                    return self.send(404, page("missing", "<p>No such attachment</p>"), "text/html; charset=utf-8",
                                     [("Content-Disposition", 'attachment; filename="%s"' % name)])
                if url.path == "/long-attachment":
                    encoded = urllib.parse.quote(LONG_NAME, safe="")
                    return self.send(200, b"%PDF-1.4 long\n", "application/pdf",
                                     [("Content-Disposition", "attachment; filename*=UTF-8''" + encoded)])
                if url.path.startswith("/files/"):
                    return self.send(200, b"notes\n", "text/plain")
                return self.send(404, page("missing", "<p>Not here</p>"))

        return Handler

    def start(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), self.handler())
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        if self.cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self.cert, self.key)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def stop(self):
        """Stops serving and closes the port: later connections are refused."""
        self.server.shutdown()
        self.server.server_close()


def make_certificate(cert_path, key_path, names):
    """A self-signed certificate for exactly these host names, written atomically."""
    os.makedirs(os.path.dirname(cert_path), exist_ok=True)
    tmp = tempfile.mkdtemp(dir=os.path.dirname(cert_path))
    cert_tmp, key_tmp = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
    san = ",".join("DNS:" + n for n in names)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=" + names[0], "-addext", "subjectAltName=" + san,
                    "-keyout", key_tmp, "-out", cert_tmp], check=True, capture_output=True)
    os.replace(key_tmp, key_path)
    os.replace(cert_tmp, cert_path)
    os.rmdir(tmp)


def host_names(domains, labels, other):
    service, signin, service_cn, signin_cn = domains
    names = []
    for d in (service, service_cn):
        names += [d, "www." + d]
    for d in (signin, signin_cn):
        names += [d] + [label + "." + d for label in labels]
    return names + [other]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--plain-http", action="store_true",
                        help="serve plain HTTP on --port (0: any free port) and print it; for backend tests")
    parser.add_argument("--domains", required=True, help="service,signin,service-cn,signin-cn")
    parser.add_argument("--labels", required=True, help="three sign-in host labels, comma-separated")
    parser.add_argument("--cert", default="", help="where to write the certificate the program trusts")
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--auth-cookies", default=",".join(AUTH), help="the build's two auth cookie names")
    parser.add_argument("--demo", action="store_true",
                        help="serve a small web mail client instead of the tests' pages (scripts/run.sh)")
    args = parser.parse_args()
    set_auth_cookies(args.auth_cookies)
    domains, labels = args.domains.split(","), args.labels.split(",")
    if args.plain_http:
        service = Service({"service_domain": domains[0], "signin": "127.0.0.1", "other": "127.0.0.1"},
                          args.port).start()
        print("listening %d" % service.port, flush=True)
        threading.Event().wait()
    other = "elsewhere." + domains[0].rsplit(".", 1)[-1]
    key = args.cert + ".key"
    make_certificate(args.cert, key, host_names(domains, labels, other))
    hosts = {"service_domain": domains[0], "signin": labels[0] + "." + domains[1], "other": other}
    service = Service(hosts, args.port, args.cert, key)
    if args.demo:
        service.demo = demo_mail.DemoMail()
    service.start()
    print("fake service on https://www.%s/mail%s" % (domains[0], " (demo mail)" if args.demo else ""), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        service.stop()


if __name__ == "__main__":
    sys.exit(main())
