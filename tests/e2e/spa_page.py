"""A single-page mail application of the size real ones have, for benchmarks.

The page is a small HTML shell that loads one large script (a few MB, like a
bundled web application: thousands of small modules, most of which a first
view never calls). The script builds a folder list, a message list and a
reading pane, about 10,000 elements in all, and keeps a few timers running
as such applications do (a clock, a "last synced" label, a highlight that
moves). It is generated from a fixed seed, so every run serves the same bytes.
"""
import random

ROWS = 1600            # message rows, 6 elements each
FOLDERS = 200          # folder entries, 2 elements each
PANE_PARAGRAPHS = 200  # reading pane paragraphs
MODULES = 9000         # generated modules in the bundle

_script_cache = {}


def _module(rng, i):
    # A module of the kind a bundler emits: a closure with a few helpers and
    # a table of strings; only some are ever called.
    words = ["mail", "folder", "thread", "reply", "draft", "label", "search", "attach", "sync", "flag"]
    table = ",".join('"%s-%d-%s"' % (rng.choice(words), i, rng.choice(words)) for _ in range(8))
    return ("m[%d]=function(e){var t=[%s];function n(r){return t[r%%t.length]+\"/\"+r}"
            "function o(r,a){for(var s=0,u=0;u<r.length;u++)s=(s*31+r.charCodeAt(u))|0;return s^a}"
            "e.name=n(%d);e.hash=function(r){return o(n(r),%d)};e.size=t.length;return e};\n"
            % (i, table, i, rng.randint(1, 1 << 30)))


APP = r"""
(function () {
  var used = 0;
  for (var i = 0; i < m.length; i += 7) { var e = m[i]({}); used += e.size + (e.hash(i) & 1); }
  var senders = ['Ada', 'Grace', 'Linus', 'Barbara', 'Ken', 'Margaret', 'Dennis', 'Frances'];
  var root = document.getElementById('app');
  var folders = document.createElement('nav');
  folders.className = 'folders';
  for (var f = 0; f < FOLDERS; f++) {
    var item = document.createElement('div');
    item.className = 'folder';
    var count = document.createElement('span');
    count.textContent = String((f * 7) % 31);
    item.append('Folder ' + f + ' ', count);
    folders.appendChild(item);
  }
  var list = document.createElement('section');
  list.className = 'list';
  for (var r = 0; r < ROWS; r++) {
    var row = document.createElement('div');
    row.className = 'row' + (r % 5 === 0 ? ' unread' : '');
    var check = document.createElement('input');
    check.type = 'checkbox';
    var from = document.createElement('b');
    from.textContent = senders[r % senders.length];
    var subject = document.createElement('span');
    subject.textContent = 'Subject of message ' + r + ' ' + m[r % m.length]({}).name;
    var snippet = document.createElement('i');
    snippet.textContent = 'A first line of the message, long enough to wrap in a narrow column ' + r;
    var date = document.createElement('time');
    date.textContent = (r % 28 + 1) + ' Mar';
    row.append(check, from, subject, snippet, date);
    list.appendChild(row);
  }
  var pane = document.createElement('article');
  pane.className = 'pane';
  for (var p = 0; p < PANE_PARAGRAPHS; p++) {
    var para = document.createElement('p');
    para.textContent = 'Paragraph ' + p + ' of the open message. ' + m[p].name;
    pane.appendChild(para);
  }
  var status = document.createElement('footer');
  var clock = document.createElement('span');
  var synced = document.createElement('span');
  status.append(clock, ' ', synced);
  root.append(folders, list, pane, status);
  // The timers a mail application keeps while it sits open.
  setInterval(function () { clock.textContent = new Date().toLocaleTimeString(); }, 1000);
  var syncs = 0;
  setInterval(function () { synced.textContent = 'synced ' + (++syncs) + ' times'; }, 5000);
  var hot = 0;
  setInterval(function () {
    list.children[hot].classList.remove('hot');
    hot = (hot + 1) % list.children.length;
    list.children[hot].classList.add('hot');
  }, 2000);
  window.__spa = {elements: document.getElementsByTagName('*').length, modules: m.length, used: used};
})();
"""

STYLE = """<style>
body { margin: 0; font: 13px sans-serif; }
#app { display: grid; grid-template-columns: 180px 1fr 1fr; height: 100vh; }
.folders, .list, .pane { overflow: auto; }
.row { display: grid; grid-template-columns: 24px 90px 1fr; padding: 2px 6px; border-bottom: 1px solid #eee; }
.row i { grid-column: 3; color: #666; white-space: nowrap; overflow: hidden; }
.unread b { color: #036; }
.hot { background: #ffd; }
footer { position: fixed; bottom: 0; right: 0; background: #eee; padding: 2px 8px; }
</style>"""


def script():
    """The bundle's bytes (cached: the same for every request)."""
    if "js" not in _script_cache:
        rng = random.Random(19)
        parts = ["var m=[];\n"]
        parts += [_module(rng, i) for i in range(MODULES)]
        app = (APP.replace("FOLDERS", str(FOLDERS)).replace("ROWS", str(ROWS))
               .replace("PANE_PARAGRAPHS", str(PANE_PARAGRAPHS)))
        parts.append(app)
        _script_cache["js"] = "".join(parts).encode()
    return _script_cache["js"]


def shell():
    """The HTML the start address answers with: the page's body before the beacon."""
    return STYLE + '<div id="app"></div><script src="/spa/app.js?v=1"></script>'
