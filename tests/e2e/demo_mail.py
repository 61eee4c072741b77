"""The fake service's demo mode: a small web mail client, so that a first run
(scripts/run.sh) shows every part of the window at work. An inbox of a dozen
messages whose unread count is in the page title (the tray badge), a message
view with an attachment to download, a compose page for mailto: links, and a
web notification a few seconds after the start. The tests never use it.
"""
import html
import threading
import urllib.parse

MESSAGES = [
    # sender, address, subject, preview, time, attachment or None
    ("Lena Fischer", "lena@example.org", "Quarterly report, final version",
     "Here is the final version with the numbers from finance. Could you look at page 4 before Friday?",
     "09:41", "Quarterly-report.pdf"),
    ("Tomás Ortega", "tomas@example.net", "Lunch on Thursday?",
     "There's a new place by the river that does a great set menu. 12:30 works for me.", "09:12", None),
    ("Build server", "ci@example.com", "Nightly build passed",
     "All 413 tests passed on the nightly build. Artifacts are ready to download.", "08:55", None),
    ("Aiko Tanaka", "aiko@example.jp", "Photos from the offsite",
     "I put the best ones together. The one by the lake is my favourite!", "08:20", "offsite-photos.zip"),
    ("Calendar", "calendar@example.com", "Reminder: design review at 14:00",
     "Room 3B, or join from your desk. Agenda attached to the invitation.", "07:58", None),
    ("Marc Dubois", "marc@example.fr", "Re: Contract renewal",
     "Thanks, the changes look good to us. I've signed and attached the scan.", "Yesterday", "contract-signed.pdf"),
    ("Priya Raman", "priya@example.in", "Conference talk accepted",
     "Great news: our talk was accepted for the spring conference. Let's plan the slides.", "Yesterday", None),
    ("Newsletter", "news@example.org", "This week in open source",
     "A new compiler release, a look at memory-safe parsers, and ten tools worth trying.", "Yesterday", None),
    ("Jonas Berg", "jonas@example.se", "Keys for the flat",
     "I left the spare keys with the neighbour downstairs, flat 2.", "Mon", None),
    ("Support", "support@example.com", "Your ticket #4821 was resolved",
     "We have fixed the sync problem you reported. Let us know if it happens again.", "Mon", None),
    ("Sofia Rossi", "sofia@example.it", "Recipe you asked for",
     "Here's my grandmother's lasagne recipe. The secret is the slow-cooked sauce.", "Sun", "lasagne.txt"),
    ("Travel desk", "travel@example.com", "Your booking is confirmed",
     "Flight and hotel for the March trip are confirmed. Your itinerary is attached.", "Sat", "itinerary.pdf"),
]
UNREAD_AT_START = {0, 1, 3, 4, 6, 9, 10}

# A paper clip drawn in the page (no font needed).
CLIP = ('<svg class="clip" width="12" height="14" viewBox="0 0 12 14" aria-label="attachment">'
        '<path d="M8.5 4v6a2.5 2.5 0 0 1-5 0V3a1.6 1.6 0 0 1 3.2 0v6.5a.7.7 0 0 1-1.4 0V4" fill="none" '
        'stroke="currentColor" stroke-width="1.2" stroke-linecap="round"/></svg>')

STYLE = """
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.4 sans-serif; color: #1d1d1f; background: #f5f5f7; display: flex; height: 100vh; }
nav { width: 200px; background: #eceef3; padding: 16px 10px; flex: none; }
nav a { display: block; padding: 7px 12px; border-radius: 6px; color: #1d1d1f; text-decoration: none; }
nav a.here { background: #d7dcea; font-weight: 600; }
nav .compose { background: #0a64d8; color: #fff; text-align: center; font-weight: 600; margin-bottom: 14px; }
nav .count { float: right; color: #555; }
main { flex: 1; overflow: auto; background: #fff; }
h1 { font-size: 18px; margin: 0; padding: 16px 20px; border-bottom: 1px solid #e3e3e8; }
.row { display: flex; gap: 14px; padding: 10px 20px; border-bottom: 1px solid #efeff3; color: inherit;
       text-decoration: none; }
.row:hover { background: #f3f6fd; }
.row .from { width: 170px; flex: none; }
.row .text { flex: 1; overflow: hidden; white-space: nowrap; text-overflow: ellipsis; color: #555; }
.row .text b { color: #1d1d1f; font-weight: 500; }
.row .when { width: 110px; text-align: right; color: #777; flex: none; white-space: nowrap; }
.row.unread .from, .row.unread .text b { font-weight: 700; }
.row.unread { background: #f7f9ff; }
.clip { color: #777; margin-right: 6px; vertical-align: -2px; }
.message { padding: 20px 28px; max-width: 760px; }
.message .meta { color: #555; margin-bottom: 18px; }
.attachment { display: inline-block; margin-top: 18px; padding: 10px 14px; border: 1px solid #d5d9e3;
              border-radius: 8px; color: #0a64d8; text-decoration: none; }
form { padding: 20px 28px; max-width: 760px; }
form label { display: block; margin: 10px 0 4px; color: #555; }
form input, form textarea { width: 100%; padding: 8px; border: 1px solid #ccd; border-radius: 6px; font: inherit; }
form textarea { height: 220px; }
form button { margin-top: 14px; padding: 8px 18px; background: #0a64d8; color: #fff; border: 0; border-radius: 6px;
              font: inherit; }
"""

# A few seconds after the first inbox is shown, new mail arrives as the
# service announces it: a web notification (the window shows it on the desktop).
NOTIFY_SOON = """<script>
setTimeout(() => {
  if (!('Notification' in window) || Notification.permission !== 'granted') return;
  const n = new Notification('New mail from Lena Fischer', {body: 'Quarterly report, final version'});
  n.onclick = () => { location.href = '/mail/message/0'; };
}, 4000);
</script>"""


class DemoMail:
    def __init__(self):
        self.lock = threading.Lock()
        self.unread = set(UNREAD_AT_START)
        self.notified = False

    def title(self, what):
        with self.lock:
            count = len(self.unread)
        return "%s (%d) - Demo Mail" % (what, count) if count else "%s - Demo Mail" % what

    def page(self, title, body, here="inbox"):
        with self.lock:
            count = len(self.unread)
        nav = ('<nav><a class="compose" href="/mail/?compose=">Compose</a>'
               '<a href="/mail" class="%s">Inbox<span class="count">%s</span></a>'
               '<a href="/mail">Sent</a><a href="/mail">Drafts</a><a href="/mail">Archive</a></nav>'
               % ("here" if here == "inbox" else "", count or ""))
        return ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title><style>%s</style></head>"
                "<body>%s<main>%s</main></body></html>" % (html.escape(title), STYLE, nav, body)).encode()

    def inbox(self):
        rows = []
        with self.lock:
            unread = set(self.unread)
            announce = not self.notified
            self.notified = True
        for i, (sender, _address, subject, preview, when, attachment) in enumerate(MESSAGES):
            rows.append('<a class="row%s" href="/mail/message/%d"><span class="from">%s</span>'
                        '<span class="text"><b>%s</b> — %s</span><span class="when">%s%s</span></a>'
                        % (" unread" if i in unread else "", i, html.escape(sender), html.escape(subject),
                           html.escape(preview), CLIP if attachment else "",
                           html.escape(when)))
        return self.page(self.title("Inbox"), "<h1>Inbox</h1>" + "".join(rows) + (NOTIFY_SOON if announce else ""))

    def message(self, index):
        if not 0 <= index < len(MESSAGES):
            return None
        with self.lock:
            self.unread.discard(index)
        sender, address, subject, preview, when, attachment = MESSAGES[index]
        body = ('<div class="message"><h2>%s</h2><div class="meta">From <b>%s</b> &lt;%s&gt; · %s</div>'
                '<p>Hi,</p><p>%s</p><p>Best,<br>%s</p>'
                % (html.escape(subject), html.escape(sender), html.escape(address), html.escape(when),
                   html.escape(preview), html.escape(sender.split()[0])))
        if attachment:
            body += (('<a class="attachment" href="/attachment/%s">' + CLIP + ' %s — download</a>')
                     % (urllib.parse.quote(attachment), html.escape(attachment)))
        body += '<p><a href="mailto:%s?subject=Re:%%20%s">Reply</a></p></div>' % (
            html.escape(address), urllib.parse.quote(subject))
        return self.page(self.title(subject), body)

    def compose(self, mailto):
        """The compose page, filled in from a mailto: link (RFC 6068)."""
        to, subject, text = "", "", ""
        if mailto.lower().startswith("mailto:"):
            parts = urllib.parse.urlsplit(mailto)
            to = urllib.parse.unquote(parts.path)
            fields = urllib.parse.parse_qs(parts.query)
            to = ", ".join(filter(None, [to] + fields.get("to", [])))
            subject = fields.get("subject", [""])[0]
            text = fields.get("body", [""])[0]
        body = ('<form><h1 style="padding:0 0 8px;border:0">New message</h1>'
                '<label>To</label><input name="to" value="%s"><label>Subject</label><input name="subject" value="%s">'
                '<label>Message</label><textarea name="body">%s</textarea>'
                '<button type="button" onclick="location.href=\'/mail\'">Send</button></form>'
                % (html.escape(to, True), html.escape(subject, True), html.escape(text)))
        return self.page(self.title("New message"), body, here="compose")

    def attachment(self, name):
        """An attachment's bytes: a small file of its kind."""
        if name.endswith(".pdf"):
            return b"%PDF-1.4\n% demo attachment\n", "application/pdf"
        if name.endswith(".zip"):
            return b"PK\x05\x06" + b"\x00" * 18, "application/zip"
        return ("Demo attachment: %s\n" % name).encode(), "text/plain; charset=utf-8"
