#!/usr/bin/env python3
"""The real ostrel-mail.exe under Wine with the stand-in web view.

Each case copies the program, its DLLs and the stand-in WebView2Loader.dll
into a folder of its own, starts the program, drives the web view's events
through standin-commands.txt and reads back standin-calls.log, in which the
stand-in records every call of the program and the state of its window.
"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time

USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
              "(KHTML, like Gecko) Version/26.0 Safari/605.1.15")
RESERVED = "/__ostrel_win_chrome__/"
APP_ORIGIN = "https://ostrel-app.invalid/"


def fnv(data):
    h = 1469598103934665603
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


# Wine on a loaded machine (CI may have two cores) is many times slower than
# on a quiet one: a wait returns once its condition holds, so none is shorter.
SHORTEST_WAIT = 60


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Program:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.log = os.path.join(folder, "standin-calls.log")
        self.commands = os.path.join(folder, "standin-commands.txt")
        self.proc = None
        self.seen = 0  # record lines already consumed by waits

    @staticmethod
    def prepare(args, name):
        folder = os.path.join(args.out, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for path in [args.program, args.standin] + args.dll:
            shutil.copy(path, folder)
        return folder

    def start(self, *extra, tag="program", env=None):
        out = open(os.path.join(self.folder, tag + ".stderr"), "wb")
        return subprocess.Popen([self.args.wine, os.path.join(self.folder, os.path.basename(self.args.program))]
                                + list(extra), cwd=self.folder, stdout=out, stderr=subprocess.STDOUT,
                                env=dict(os.environ, **env) if env else None)

    def launch(self, *extra, env=None):
        self.proc = self.start(*extra, env=env)
        return self

    def lines(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait(self, pattern, timeout=30, after=None):
        """The first record line from `after` (default: the last wait) matching pattern."""
        start = self.seen if after is None else after
        timeout = max(timeout, SHORTEST_WAIT)
        deadline = time.time() + timeout
        rx = re.compile(pattern)
        while True:
            lines = self.lines()
            for i in range(start, len(lines)):
                m = rx.search(lines[i])
                if m:
                    self.seen = i + 1
                    return m
            if time.time() > deadline:
                raise Failure("no record line matching %r within %ss; tail:\n  %s"
                              % (pattern, timeout, "\n  ".join(lines[-15:])))
            if self.proc and self.proc.poll() is not None:
                raise Failure("program ended (status %s) while waiting for %r" % (self.proc.returncode, pattern))
            time.sleep(0.05)

    def command(self, line):
        with open(self.commands, "a") as f:
            f.write(line + "\n")

    def window(self, want=None, timeout=15):
        """The window's state; with `want` (key -> value), waits until it holds."""
        timeout = max(timeout, SHORTEST_WAIT)
        deadline = time.time() + timeout
        while True:
            mark = len(self.lines())
            self.command("window")
            m = self.wait(r"^window (.*)$", after=mark)
            state = dict(kv.split("=", 1) for kv in m.group(1).split())
            if not want or all(state.get(k) == v for k, v in want.items()):
                return state
            if time.time() > deadline:
                raise Failure("window never reached %s; last %s" % (want, state))
            time.sleep(0.2)

    def quit_from_tray(self, timeout=60):
        self.command("tray-menu Quit")
        self.wait(r"^tray-menu picked Quit$")
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("program still running %ss after Quit" % timeout)
        check(status == 0, "exit status after Quit: %s" % status)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def slot_names(header, interface):
    """Method names of an interface's C vtable, by slot, from the SDK header."""
    text = open(header, encoding="utf-8", errors="replace").read().replace("\r", "")
    m = re.search(r"typedef struct %sVtbl\n(.*?)\} %sVtbl;" % (interface, interface), text, re.S)
    return re.findall(r"\*(\w+) \)", m.group(1)) if m else []


def explain_unimplemented(args, lines):
    out = []
    for line in lines:
        m = re.match(r"UNIMPLEMENTED (\w+) slot (\d+)", line)
        if m:
            names = slot_names(args.header, m.group(1))
            slot = int(m.group(2))
            line += " (%s)" % (names[slot] if slot < len(names) else "?")
        out.append(line)
    return out


def wine_path(args, windows_path):
    """C:\\users\\x\\Downloads -> the same folder inside the Wine prefix."""
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    rest = windows_path[3:].replace("\\", "/")
    return os.path.join(prefix, "drive_c", rest)


def app_data_folders(args):
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    return glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming", args.identifier))


def fresh_app_data(args):
    for folder in app_data_folders(args):
        shutil.rmtree(folder, ignore_errors=True)


# ---------------------------------------------------------------- cases

def check_app_user_model_id(p):
    """The process is known to the shell by the build's identifier, the one the installer's shortcut carries:
    read back where the system can tell it, else from Wine's own note of the call (its stub keeps nothing)."""
    told = p.wait(r"^process AppUserModelID (.*)$", after=0).group(1)
    if not told.startswith("unreadable "):
        check(told == p.args.identifier, "AppUserModelID %r, wanted %r" % (told, p.args.identifier))
        return
    log = open(os.path.join(p.folder, "program.stderr"), encoding="utf-8", errors="replace").read()
    check('SetCurrentProcessExplicitAppUserModelID L"%s"' % p.args.identifier in log,
          "no AppUserModelID set (%s); program output:\n%s" % (told, log[-2000:]))


def case_window(args):
    """Start, scripts, reserved-path actions, close to tray, quit; the process's AppUserModelID."""
    fresh_app_data(args)
    # Wine's shell notes the AppUserModelID call in the program's output.
    p = Program(args, Program.prepare(args, "window")).launch(env={"WINEDEBUG": "fixme+shcore"})
    try:
        check_app_user_model_id(p)
        created = p.wait(r"^CreateCoreWebView2Controller (.*)$", timeout=60)
        check("visible=0" in created.group(1), "window visible when the web view was created: " + created.group(1))
        p.wait(r"^put_UserAgent (.*)$")
        check(p.lines()[p.seen - 1] == "put_UserAgent " + USER_AGENT, "user agent: " + p.lines()[p.seen - 1])
        # The start page: on the application origin, answered from memory.
        page = open(args.start_page, "rb").read()
        before_start_page = p.seen
        p.wait(r"^AddWebResourceRequestedFilterWithRequestSourceKinds %s\* context=0 sources=4294967295$"
               % re.escape(APP_ORIGIN))
        p.wait(r"^Navigate %s$" % re.escape(APP_ORIGIN))
        if args.placeholder_hosts:
            # A build with placeholder hosts says so on its start page, in a paragraph naming them.
            served = p.wait(r"^WebResourceRequested %s handlers=1 status=200 reason=OK length=(\d+) fnv=\w+ "
                            r"headers=Content-Type: text/html; charset=utf-8\|" % re.escape(APP_ORIGIN))
            check(int(served.group(1)) > len(page) + len(args.placeholder_hosts),
                  "the start page carries the placeholder notice: %s" % served.group(0))
        else:
            p.wait(r"^WebResourceRequested %s handlers=1 status=200 reason=OK length=%d fnv=%s "
                   r"headers=Content-Type: text/html; charset=utf-8\|" % (re.escape(APP_ORIGIN), len(page), fnv(page)))
        p.wait(r"^NavigationCompleted %s$" % re.escape(APP_ORIGIN))
        # The first page loads once the runtime has confirmed every page script.
        first = p.wait(r"^NavigationStarting %s handlers=1 allowed scripts=(\d+)/(\d+)$" % re.escape(APP_ORIGIN),
                       after=before_start_page)
        check(first.group(1) == first.group(2) == "4", "page scripts active at the first navigation: %s/%s"
              % first.groups())
        scripts = [m for m in (re.match(r"^AddScriptToExecuteOnDocumentCreated length=(\d+) fnv=(\w+)$", l)
                               for l in p.lines()) if m]
        wanted = []
        for name in ("font_substitution.js", "toolbar_hide.js", "window_chrome.js"):
            data = open(os.path.join(args.scripts, name), "rb").read()
            wanted.append((str(len(data)), fnv(data)))
        check([m.groups() for m in scripts][:3] == wanted and len(scripts) == 4,
              "page scripts registered %s, wanted font, toolbar, chrome %s and the bar's presses"
              % ([m.groups() for m in scripts], wanted))
        # The session restore finds no cookie file and loads the service.
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=30, after=before_start_page)

        state = p.window({"visible": "1"})
        check(state["layered"] == "0", "window left layered (opacity 1.0 expected): %s" % state)

        # The bar on the start page: its reserved path is cancelled like the
        # service's, and no other address of the origin serves anything.
        p.command("navigate %s%sminimize" % (APP_ORIGIN.rstrip("/"), RESERVED))
        p.wait(r"NavigationStarting %s.*minimize handlers=1 cancelled" % re.escape(APP_ORIGIN))
        p.window({"iconic": "1"})
        p.command("navigate %s%smaximize" % (APP_ORIGIN.rstrip("/"), RESERVED))
        p.wait(r"NavigationStarting %s.*maximize handlers=1 cancelled" % re.escape(APP_ORIGIN))
        p.window({"zoomed": "1", "iconic": "0"})
        p.command("navigate %s%smaximize" % (APP_ORIGIN.rstrip("/"), RESERVED))
        p.wait(r"NavigationStarting %s.*maximize handlers=1 cancelled" % re.escape(APP_ORIGIN))
        p.window({"zoomed": "0"})
        p.command("navigate %setc/passwd" % APP_ORIGIN)
        p.wait(r"^WebResourceRequested %setc/passwd handlers=1 status=404 reason=Not Found length=9 "
               % re.escape(APP_ORIGIN))

        base = "https://%s" % args.service_host
        p.command("navigate %s%sminimize" % (base, RESERVED))
        p.wait(r"NavigationStarting .*minimize handlers=1 cancelled")
        p.window({"iconic": "1"})
        p.command("navigate %s/mail%smaximize/" % (base, RESERVED))
        p.wait(r"NavigationStarting .*maximize/ handlers=1 cancelled")
        p.window({"zoomed": "1", "iconic": "0"})
        p.command("navigate %s%smaximize" % (base, RESERVED))
        p.wait(r"NavigationStarting .*maximize handlers=1 cancelled")
        p.window({"zoomed": "0"})
        # Not one of the four actions: an ordinary navigation.
        p.command("navigate %s%shelp" % (base, RESERVED))
        p.wait(r"NavigationStarting .*help handlers=1 allowed")
        p.command("navigate %s%sclose" % (base, RESERVED))
        p.wait(r"NavigationStarting .*close handlers=1 cancelled")
        p.window({"visible": "0"})
        check(p.proc.poll() is None, "closing the window ended the program")
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def case_client_area(args):
    """The frameless window's client area is the page's 1280 x 800; the web view fills it but for the 5-pixel
    resize border the window keeps on each side while it is not maximised, also after a change of scale."""
    fresh_app_data(args)
    p = Program(args, Program.prepare(args, "client_area")).launch()
    try:
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=60)
        state = p.window({"visible": "1"})
        check(state["client"] == "1280x800", "client area after start: %s" % state)
        bounds = [l for l in p.lines() if l.startswith("put_Bounds ")]
        check(bounds and bounds[-1] == "put_Bounds 1270x790", "web view bounds: %s" % bounds[-3:])
        # Moved to a monitor of another scale: the system's rectangle is taken, the web view follows it.
        for dpi, rect, web in (("144", (60, 40, 1500, 900), "1490x890"), ("96", (80, 50, 1280, 800), "1270x790")):
            mark = len(p.lines())
            p.command("dpi-changed %s %d %d %d %d" % ((dpi,) + rect))
            m = p.wait(r"^WM_DPICHANGED %s answer=(\d+) frame=(\S+) (\S+)$" % dpi, after=mark)
            check(m.group(1) == "0" and m.group(2) == "%d,%d" % rect[:2] and m.group(3) == "%dx%d" % rect[2:],
                  "after WM_DPICHANGED %s the window is at %s %s, wanted %s" % (dpi, m.group(2), m.group(3), rect))
            bounds = [l for l in p.lines()[mark:] if l.startswith("put_Bounds ")]
            check(bounds and bounds[-1] == "put_Bounds " + web, "web view bounds at %s DPI: %s" % (dpi, bounds))
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def case_links(args):
    """New windows (sign-in host, other site, disallowed scheme) and downloads."""
    fresh_app_data(args)
    p = Program(args, Program.prepare(args, "links"))
    opened = os.path.join(p.folder, "opened.txt")
    helper = "Z:" + os.path.abspath(args.helper).replace("/", "\\")
    report = "Z:" + os.path.abspath(opened).replace("/", "\\")
    # The default handler of web addresses in this prefix: the helper, which
    # records the address it was given.
    keys = ["HKLM\\Software\\Classes\\%s\\shell\\open\\command" % s for s in ("http", "https")]
    saved = {}
    for key in keys:
        query = subprocess.run([args.wine, "reg", "query", key, "/ve"], capture_output=True, text=True)
        m = re.search(r"REG_SZ\s+(.*\S)", query.stdout)
        saved[key] = m.group(1) if m else None
        subprocess.run([args.wine, "reg", "add", key, "/ve", "/d",
                        '"%s" record-args "%s" "%%1"' % (helper, report), "/f"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        p.launch()
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=60)
        p.window({"visible": "1"})

        signin = "https://%s/auth?step=1" % args.signin_host
        p.command("new-window " + signin)
        p.wait(r"^NewWindowRequested .* handled=1$")
        p.wait(r"^Navigate %s$" % re.escape(signin))
        p.wait(r"^NavigationStarting %s handlers=1 allowed " % re.escape(signin))

        p.command("new-window file:///C:/windows/notepad.exe")
        p.wait(r"^NewWindowRequested file:.* handled=1$")
        # Another site; loopback, in case the prefix's own browser got it.
        other = "https://127.0.0.1:9/elsewhere?x=1"
        p.command("new-window " + other)
        p.wait(r"^NewWindowRequested https://127.0.0.1:9/.* handled=1$")
        deadline = time.time() + 30
        while not os.path.exists(opened) and time.time() < deadline:
            time.sleep(0.2)
        check(os.path.exists(opened), "the other site never reached the default handler")
        handed = open(opened, encoding="utf-8").read().split()
        check(handed == [other], "default handler was given %s, wanted only %s" % (handed, other))
        check(not any(l.startswith("Navigate https://127.0.0.1") for l in p.lines()),
              "the main window followed a new-window request for another site")

        # The main window on another site: the bar's "Open in browser" and
        # "Back to mail" come as web messages from that site and act.
        away = "https://127.0.0.1:9/away?y=2"
        p.command("navigate " + away)
        p.wait(r"^NavigationCompleted %s" % re.escape(away))
        os.remove(opened)
        p.command("chrome-press open-in-browser")
        p.wait(r"^chrome-press open-in-browser posted handlers=1$")
        deadline = time.time() + 30
        while not os.path.exists(opened) and time.time() < deadline:
            time.sleep(0.2)
        check(os.path.exists(opened), "\"Open in browser\" never reached the default handler")
        handed = open(opened, encoding="utf-8").read().split()
        check(handed == [away], "default handler was given %s, wanted %s" % (handed, away))
        mark = len(p.lines())
        p.command("chrome-press back-to-mail")
        p.wait(r"^chrome-press back-to-mail posted handlers=1$", after=mark)
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), after=mark)
        check(not any(RESERVED in l for l in p.lines()[mark:]), "a bar press navigated to the reserved path")

        p.command("folders")
        downloads = p.wait(r"^folders downloads=(.*)$").group(1)
        folder = wine_path(args, downloads)
        check(not os.path.islink(folder), "the prefix's Downloads is a link out of it (%s): "
              "scripts/test-windows.sh makes it a folder of the prefix" % os.path.realpath(folder))
        made = [os.path.join(folder, n) for n in ("report.pdf", "report (1).pdf", "archive%20v2.zip")]
        for path in made:  # the prefix may share its Downloads with the user's
            if os.path.exists(path):
                os.remove(path)
        for expected in ("report.pdf", "report (1).pdf"):
            p.command("download https://%s/att/report.pdf report.pdf" % args.service_host)
            m = p.wait(r"^DownloadStarting \S+ handlers=1 proposed=\S.* result=(.*) handled=1 cancel=0$")
            check(m.group(1) == downloads + "\\" + expected, "download saved as %s" % m.group(1))
            p.wait(r"^DownloadStateChanged completed ")
            check(os.path.exists(os.path.join(folder, expected)), "no file %s in Downloads" % expected)
        # A proposal outside Downloads and a name only in the address.
        p.command("download https://%s/att/archive%%20v2.zip -" % args.service_host)
        m = p.wait(r"^DownloadStarting \S+ handlers=1 proposed= result=(.*) handled=1 cancel=0$")
        check(m.group(1) == downloads + "\\archive%20v2.zip", "download saved as %s" % m.group(1))
        p.wait(r"^Balloon Ostrel Mail download complete \| archive%20v2.zip saved to Downloads$")
        # A click on the notice: Explorer shows the file selected in its folder.
        p.command("balloon-click")
        m = p.wait(r"^SHOpenFolderAndSelectItems (.*)$")
        check(m.group(1) == downloads + "\\archive%20v2.zip", "Explorer shown %s" % m.group(1))
        # A failed download says why.
        # (The notice is shown while the runtime reports the end, before the record of it.)
        p.command("download https://%s/att/x.bin x.bin fail" % args.service_host)
        p.wait(r"^Balloon Ostrel Mail download failed \| "
               r"Could not download x.bin: the connection to the server was lost\.$")
        p.wait(r"^DownloadStateChanged interrupted ")
        p.command("download https://%s/att/y.bin y.bin fail 3" % args.service_host)  # no space left
        p.wait(r"^Balloon Ostrel Mail download failed \| "
               r"Could not download y.bin: there is no room left for it in Downloads\.$")
        p.command("balloon-click")
        time.sleep(1)
        check(len([l for l in p.lines() if l.startswith("SHOpenFolderAndSelectItems")]) == 1,
              "a failed download's notice opens nothing")
        p.quit_from_tray()
        for path in made:
            os.remove(path)
    finally:
        p.stop()
        for key, value in saved.items():
            if value is not None:
                subprocess.run([args.wine, "reg", "add", key, "/ve", "/d", value, "/f"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return p


def case_session(args):
    """Cookies saved from the web view, restored at the next start, cleared on sign-out."""
    fresh_app_data(args)
    domain = "." + args.service_domain
    p = Program(args, Program.prepare(args, "session")).launch()
    try:
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=60)
        p.command("cookie %s tok%%3D1 %s / 4102444800" % (args.auth_cookie, domain))
        p.command("cookie theme dark %s /mail 4102444800" % domain)
        p.command("cookie other 1 .elsewhere.test / 4102444800")
        # A finished load on the service saves the signed-in session.
        p.command("navigate https://%s/mail/inbox" % args.service_host)
        p.wait(r"^NavigationCompleted https://%s/mail/inbox$" % re.escape(args.service_host))
        deadline = time.time() + 20
        cookie_file = None
        while time.time() < deadline and not cookie_file:
            files = [os.path.join(f, "cookies.json") for f in app_data_folders(args)]
            cookie_file = next((f for f in files if os.path.exists(f) and os.path.getsize(f) > 2), None)
            time.sleep(0.2)
        check(cookie_file, "no cookies.json written after a signed-in page load")
        p.quit_from_tray()
    finally:
        p.stop()

    p = Program(args, Program.prepare(args, "session-restore")).launch()
    try:
        # Restored through the cookie manager before the service is loaded.
        steps = []
        for name in (args.auth_cookie, "theme"):
            p.wait(r"^CreateCookie %s domain=%s path=" % (re.escape(name), re.escape(domain)), timeout=60, after=0)
            steps.append(p.wait(r"^AddOrUpdateCookie %s=.*$" % re.escape(name), after=0).group(0))
        check(not any("CreateCookie other" in l for l in p.lines()), "a cookie of another site was saved and restored")
        check(all("session=0" in s for s in steps), "restored cookies must be persistent: %s" % steps)
        restored = p.seen
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), after=0)
        check(p.seen > restored, "the service was loaded before the cookies were restored")
        p.window({"visible": "1"})
        p.command("cookie other 1 .elsewhere.test / 4102444800")
        p.command("tray-menu Sign Out")
        p.wait(r"^DeleteCookiesWithDomainAndPath %s domain=%s path=/ removed=1$"
               % (re.escape(args.auth_cookie), re.escape(domain)))
        p.wait(r"^ClearBrowsingDataAll ")
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host))
        check(not any(l.startswith("DeleteCookiesWithDomainAndPath other") for l in p.lines()),
              "sign-out deleted a cookie of another site")
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def case_instances(args):
    """A second launch hands over to the running one, which shows its window."""
    fresh_app_data(args)
    p = Program(args, Program.prepare(args, "instances")).launch("--start-minimised")
    try:
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=60)
        time.sleep(2)  # past the show retries
        check(p.window()["visible"] == "0", "--start-minimised showed the window")
        second = p.start("--start-minimised", tag="second")
        status = second.wait(60)
        check(status == 0, "second launch ended with %s" % status)
        p.window({"visible": "1"})
        check(len([l for l in p.lines() if l.startswith("CreateCoreWebView2Controller")]) == 1,
              "the second launch created a web view")
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def saved_cookie_file(args, timeout=20):
    """The cookie file once it holds more than the empty list, or None."""
    deadline = time.time() + max(timeout, SHORTEST_WAIT)
    while time.time() < deadline:
        files = [os.path.join(f, "cookies.json") for f in app_data_folders(args)]
        found = next((f for f in files if os.path.exists(f) and os.path.getsize(f) > 2), None)
        if found:
            return found
        time.sleep(0.2)
    return None


def end_session(p, *extra):
    """The helper plays the system at log off; its report, one line per message sent."""
    helper = os.path.abspath(p.args.helper)
    run = subprocess.run([p.args.wine, helper, "end-session", "OstrelWebViewWindow"] + list(extra),
                         capture_output=True, text=True, timeout=120)
    report = run.stdout.replace("\r", "").splitlines()
    with open(os.path.join(p.folder, "end-session.txt"), "a") as f:
        f.write("\n".join(report) + "\n")
    check(run.returncode == 0, "the helper could not end the session (%s): %s" % (run.returncode, report))
    return report


def answer_of(report, message):
    m = next((re.match(r"^%s window=OstrelWebViewWindow answer=(\S+) " % message, l) for l in report
              if re.match(r"^%s window=OstrelWebViewWindow " % message, l)), None)
    return m.group(1) if m else None


def case_session_end(args):
    """At log off the session is saved before the program answers WM_ENDSESSION, after which the system may end
    the process at once; left alone, the program ends by itself with status 0; a cancelled log off ends nothing."""
    fresh_app_data(args)
    domain = "." + args.service_domain
    service = "https://%s" % args.service_host
    p = Program(args, Program.prepare(args, "session_end")).launch()
    try:
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)
        p.command("cookie %s tok%%3D1 %s / 4102444800" % (args.auth_cookie, domain))
        p.command("navigate %s/mail/inbox" % service)
        p.wait(r"^NavigationCompleted %s/mail/inbox$" % re.escape(service))
        check(saved_cookie_file(args), "no cookies.json written after a signed-in page load")
        # The service renews its token and the session ends before the next background save.
        p.command("cookie %s tok%%3D2 %s / 4102444800" % (args.auth_cookie, domain))
        p.wait(r"^cookie set by page %s=tok%%3D2 " % re.escape(args.auth_cookie))
        report = end_session(p, "kill")
        # Every window agrees, and none is gone before it is asked.
        queries = [l for l in report if l.startswith("QueryEndSession ")]
        check(queries and all(" answer=1 " in l for l in queries), "answers to WM_QUERYENDSESSION: %s" % report)
        check(answer_of(report, "EndSession") == "0", "answer to WM_ENDSESSION: %s" % report)
        try:
            p.proc.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("program still running 30s after the session ended")
    finally:
        p.stop()

    p = Program(args, Program.prepare(args, "session_end-restore")).launch()
    try:
        m = p.wait(r"^AddOrUpdateCookie %s=(\S*) " % re.escape(args.auth_cookie), timeout=60, after=0)
        check(m.group(1) == "tok%3D2", "token restored after the session ended: %s, wanted the renewed tok%%3D2"
              % m.group(1))
        p.wait(r"^Navigate %s/mail$" % re.escape(service), after=0)
        p.window({"visible": "1"})
        # Another program refuses: the log off is cancelled and this one runs on.
        report = end_session(p, "cancel")
        check(answer_of(report, "QueryEndSession") == "1", "answer to WM_QUERYENDSESSION: %s" % report)
        time.sleep(1)
        check(p.proc.poll() is None, "the program ended although the log off was cancelled")
        p.window({"visible": "1"})
        report = end_session(p)
        check(answer_of(report, "QueryEndSession") == "1", "answer to WM_QUERYENDSESSION: %s" % report)
        try:
            status = p.proc.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("program still running 30s after the session ended")
        check(status == 0, "exit status at the end of the session: %s" % status)
    finally:
        p.stop()
    return p


def case_crash(args):
    """The page's process ended: the start address is loaded again after a pause of a second, with a log line,
    and the program runs on; a frame's process ending is left to the page."""
    fresh_app_data(args)
    service = "https://%s" % args.service_host
    p = Program(args, Program.prepare(args, "crash")).launch()
    try:
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)
        p.window({"visible": "1"})
        p.command("navigate %s/mail/inbox" % service)
        p.wait(r"^NavigationCompleted %s/mail/inbox$" % re.escape(service))

        p.command("process-failed 1")  # the page's render process exited
        p.wait(r"^ProcessFailed kind=1 handlers=1$")
        failed_at = time.time()
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=15)
        waited = time.time() - failed_at
        check(waited >= 0.8, "reloaded %.2fs after the page's process ended; a pause of a second expected" % waited)
        log = open(os.path.join(p.folder, "program.stderr"), encoding="utf-8", errors="replace").read()
        check("[ostrel] web content process ended (crashed); reloading in 1000 ms" in log,
              "no log line for the reload; program output:\n" + log[-2000:])

        mark = len(p.lines())
        p.command("process-failed 3")  # a frame's render process exited
        p.wait(r"^ProcessFailed kind=3 handlers=1$")
        time.sleep(2.5)
        reloads = [l for l in p.lines()[mark:] if l.startswith("Navigate ")]
        check(not reloads, "a frame's process ending reloaded the page: %s" % reloads)
        check(p.proc.poll() is None, "the program ended after a content process did")
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def options(p, *lines):
    """What the stand-in's runtime does before any command can reach it."""
    with open(os.path.join(p.folder, "standin-options.txt"), "w") as f:
        f.write("".join(line + "\n" for line in lines))


def expect_startup_failure(p, what):
    """The program tells the user in a message box, ends with status 101 once it is closed, and logs the fatal
    line; the box's text, as a user reads it."""
    helper = os.path.abspath(p.args.helper)
    box = subprocess.run([p.args.wine, helper, "answer-message-box", p.args.product, "90"],
                         capture_output=True, text=True, timeout=150)
    report = box.stdout.replace("\r", "").strip()
    try:
        status = p.proc.wait(60)
    except subprocess.TimeoutExpired:
        raise Failure("%s: program still running 60s after its message box was answered (%s)" % (what, report))
    check(box.returncode == 0, "%s: no message box (%s); exit status %s" % (what, report, status))
    check(status == 101, "%s: exit status %s, wanted 101" % (what, status))
    log = open(os.path.join(p.folder, "program.stderr"), encoding="utf-8", errors="replace").read()
    check("[ostrel] fatal: " in log, "%s: no fatal line; program output:\n%s" % (what, log[-2000:]))
    m = re.match(r"^message box icon=(\S+) text=(.*)$", report)
    check(m and m.group(1) != "none", "%s: a message box without an icon: %s" % (what, report))
    return m.group(2)


def case_startup(args):
    """Start-up failures are told in a message box before the status-101 exit, a missing runtime with where to
    get it; a controller creation that fails is tried again with a new environment, a few times, except for the
    failure that a retry cannot mend."""
    fresh_app_data(args)
    # Once failed, then the web view comes: a second environment, and the program runs.
    p = Program(args, Program.prepare(args, "startup-transient"))
    options(p, "controller-fails 1 0x80004005")
    p.launch()
    try:
        p.wait(r"^CreateCoreWebView2Controller failed 0x80004005$", timeout=60)
        p.wait(r"^CreateCoreWebView2EnvironmentWithOptions ", timeout=30)
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=30)
        p.window({"visible": "1"})
        environments = [l for l in p.lines() if l.startswith("CreateCoreWebView2EnvironmentWithOptions ")]
        check(len(environments) == 2, "environments created: %s, wanted 2" % len(environments))
        p.quit_from_tray()
    finally:
        p.stop()

    # A failure that does not go away: a bounded number of attempts, then the user is told.
    p = Program(args, Program.prepare(args, "startup-persistent"))
    options(p, "controller-fails 99 0x80004005")
    p.launch()
    try:
        text = expect_startup_failure(p, "persistent failure")
        failures = [l for l in p.lines() if l.startswith("CreateCoreWebView2Controller failed")]
        check(len(failures) == 3, "controller creations tried: %s, wanted 3" % len(failures))
        check(text.startswith(args.product + " could not start.") and "0x80004005" in text,
              "persistent failure: message box text %r" % text)
    finally:
        p.stop()

    # Another copy with other options holds the data folder: trying again cannot help.
    p = Program(args, Program.prepare(args, "startup-invalid-state"))
    options(p, "controller-fails 99 0x8007139f")
    p.launch()
    try:
        expect_startup_failure(p, "invalid state")
        failures = [l for l in p.lines() if l.startswith("CreateCoreWebView2Controller failed")]
        check(len(failures) == 1, "controller creations tried after ERROR_INVALID_STATE: %s, wanted 1" % len(failures))
    finally:
        p.stop()

    # No runtime on the machine: said in plain words, with where to get it.
    p = Program(args, Program.prepare(args, "startup-no-runtime"))
    options(p, "runtime-missing")
    p.launch()
    try:
        text = expect_startup_failure(p, "no runtime")
        check("WebView2 Runtime is not installed" in text and args.runtime_url in text,
              "no runtime: message box text %r" % text)
    finally:
        p.stop()

    # The loader beside the program is gone.
    p = Program(args, Program.prepare(args, "startup-no-loader"))
    os.remove(os.path.join(p.folder, os.path.basename(args.standin)))
    p.launch()
    try:
        text = expect_startup_failure(p, "no loader")
        check("WebView2Loader.dll" in text and "install %s again" % args.product in text,
              "no loader: message box text %r" % text)
    finally:
        p.stop()

    # The real loader, which finds no runtime under Wine.
    p = Program(args, Program.prepare(args, "startup-real-loader"))
    shutil.copy(args.real_loader, os.path.join(p.folder, "WebView2Loader.dll"))
    p.launch()
    try:
        text = expect_startup_failure(p, "real loader")
        check(text.startswith(args.product + " could not start.") and "WebView2" in text,
              "real loader: message box text %r" % text)
    finally:
        p.stop()
    return p


def case_late_environment(args):
    """The runtime answers only after the program gave up waiting: the window that waited is gone and the user
    is told; the late answer then finds nothing of it to touch. Checked by the stand-in: no controller asked for a
    window that no longer exists, and at the end of the process no reference of the late environment kept."""
    fresh_app_data(args)
    p = Program(args, Program.prepare(args, "late_environment"))
    options(p, "environment-late 64000")
    p.launch()
    try:
        # The program waits 60 seconds, then shows its box; the answer comes while the box is up.
        p.wait(r"^environment answers late, after 64000 ms$", timeout=150)
        p.wait(r"^environment answered late$", timeout=30)
        text = expect_startup_failure(p, "late environment")
        check("did not answer within 60 seconds" in text, "late environment: message box text %r" % text)
        lines = p.lines()
        check(not [l for l in lines if l.startswith("CreateCoreWebView2Controller ")],
              "a controller was asked for after the program gave up: %s" % lines[-10:])
        p.wait(r"^exit check: \d+ object\(s\) alive$", timeout=30, after=0)
    finally:
        p.stop()
    return p


def case_tray_late(args):
    """A start before the taskbar is up: the refused tray icon leaves the program running, is tried again a few
    times and added when the taskbar comes; meanwhile closing the window minimises it, so it stays reachable."""
    fresh_app_data(args)
    p = Program(args, Program.prepare(args, "tray_late"))
    options(p, "tray-add-fails 6")
    p.launch()
    try:
        p.wait(r"^Shell_NotifyIcon add not taken 1: ", timeout=60)
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=30, after=0)
        p.window({"visible": "1"})
        p.command("navigate https://%s%sclose" % (args.service_host, RESERVED))
        p.wait(r"NavigationStarting .*close handlers=1 cancelled", after=0)
        state = p.window({"iconic": "1"})
        check(state["visible"] == "1", "closed while no tray icon could be shown, the window was hidden: %s" % state)
        # Tried again a few times, then left for the taskbar's own message.
        p.wait(r"^Shell_NotifyIcon add not taken 6: ", timeout=60, after=0)
        time.sleep(5)
        tries = [l for l in p.lines() if l.startswith("Shell_NotifyIcon add")]
        check(len(tries) == 6, "icon adds after the retries ran out: %s" % tries)
        p.command("taskbar-created")
        p.wait(r"^Shell_NotifyIcon add done$", timeout=30, after=0)
        # With the icon there, closing hides to it again, and its menu works.
        p.command("mark show")
        p.command("navigate https://%s%smaximize" % (args.service_host, RESERVED))
        p.window({"iconic": "0"})
        p.command("navigate https://%s%sclose" % (args.service_host, RESERVED))
        p.window({"visible": "0"})
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def case_browser_exit(args):
    """The runtime's browser process ended: the closed web view is made anew in the same window, with the page
    scripts, handlers, application origin and zoom, the saved session restored and the start address loaded."""
    fresh_app_data(args)
    domain = "." + args.service_domain
    service = "https://%s" % args.service_host
    p = Program(args, Program.prepare(args, "browser_exit")).launch()
    try:
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)
        p.window({"visible": "1"})
        p.command("key 0xBB ctrl")  # zoom in
        p.wait(r"^put_ZoomFactor 1\.100000$")
        # A session cookie: the browser process alone held it.
        p.command("cookie %s tok%%3D7 %s / 0 session" % (args.auth_cookie, domain))
        p.command("navigate %s/mail/inbox" % service)
        p.wait(r"^NavigationCompleted %s/mail/inbox$" % re.escape(service))
        check(saved_cookie_file(args), "no cookies.json written after a signed-in page load")
        first = len(p.lines())

        p.command("process-failed 0")  # the browser process exited
        p.wait(r"^browser process exited: web view closed$")
        p.wait(r"^ProcessFailed kind=0 handlers=1$")
        p.wait(r"^CreateCoreWebView2EnvironmentWithOptions ", timeout=30)
        p.wait(r"^CreateCoreWebView2Controller ")
        again = p.seen
        p.wait(r"^AddWebResourceRequestedFilterWithRequestSourceKinds %s\* context=0 " % re.escape(APP_ORIGIN), after=again)
        p.wait(r"^put_ZoomFactor 1\.100000$", after=again)
        p.wait(r"^AddOrUpdateCookie %s=tok%%3D7 " % re.escape(args.auth_cookie), timeout=30, after=again)
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=30, after=again)
        p.wait(r"^NavigationCompleted %s/mail$" % re.escape(service))
        lines = p.lines()[again:]
        starts = [l for l in lines if l.startswith("NavigationStarting ")]
        check(starts and all(l.endswith(" scripts=4/4") for l in starts),
              "page scripts active at the new web view's navigations: %s" % starts)
        scripts = [l for l in lines if l.startswith("AddScriptToExecuteOnDocumentCreated ")]
        check(len(scripts) == 4, "page scripts on the new web view: %s" % scripts)
        for event in ("NavigationStarting", "NavigationCompleted", "NewWindowRequested", "DownloadStarting",
                      "ProcessFailed", "AcceleratorKeyPressed", "WebMessageReceived"):
            check("add_" + event in lines, "no %s handler on the new web view" % event)
        closed = [l for l in p.lines()[first:] if l.startswith("closed ")]
        check(not closed, "calls on the closed web view: %s" % closed[:5])
        log = open(os.path.join(p.folder, "program.stderr"), encoding="utf-8", errors="replace").read()
        check("[webview] the web view was made anew" in log, "no log line for the new web view:\n" + log[-2000:])
        # The new web view's handlers act: the bar's reserved path is still a window operation.
        p.command("navigate %s%sminimize" % (service, RESERVED))
        p.wait(r"NavigationStarting .*minimize handlers=1 cancelled")
        p.window({"iconic": "1"})
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def visibility(p, after):
    """The web view's visibility and memory target calls since `after`, in order."""
    return [l for l in p.lines()[after:] if l.startswith("put_IsVisible ") or l.startswith("put_MemoryUsageTargetLevel ")]


def case_hidden(args):
    """Hidden to the tray or minimised, the web view stops rendering and keeps its memory low; the unread count
    and the page's notifications go on; shown again, it renders at the normal level."""
    fresh_app_data(args)
    service = "https://%s" % args.service_host
    p = Program(args, Program.prepare(args, "hidden")).launch()
    try:
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)
        created = p.wait(r"^CreateCoreWebView2Controller ", after=0)
        p.window({"visible": "1"})
        p.wait(r"^put_IsVisible 1$", after=0)
        first = [l for l in p.lines() if l.startswith("put_IsVisible ")][0]
        check(first == "put_IsVisible 0", "the web view was made visible before its window was shown: %s" % first)

        mark = len(p.lines())
        p.command("navigate %s%sclose" % (service, RESERVED))
        p.window({"visible": "0"})
        p.wait(r"^put_MemoryUsageTargetLevel 1$", after=mark)
        check(visibility(p, mark) == ["put_IsVisible 0", "put_MemoryUsageTargetLevel 1"],
              "hidden to the tray: %s" % visibility(p, mark))
        # Hidden, the page still counts and notifies.
        p.command("title Inbox (4) - Mail")
        p.wait(r"^SetOverlayIcon window=OstrelWebViewWindow icon=.* description=4 unread$", timeout=20)
        p.command("notification %s New mail from Bo" % service)
        p.wait(r"^ReportShown 1$", timeout=20)

        mark = len(p.lines())
        p.command("tray-menu Show %s" % args.product)
        p.window({"visible": "1"})
        p.wait(r"^put_MemoryUsageTargetLevel 0$", after=mark)
        check(visibility(p, mark) == ["put_IsVisible 1", "put_MemoryUsageTargetLevel 0"],
              "shown from the tray: %s" % visibility(p, mark))

        mark = len(p.lines())
        p.command("navigate %s%sminimize" % (service, RESERVED))
        p.window({"iconic": "1"})
        p.wait(r"^put_MemoryUsageTargetLevel 1$", after=mark)
        p.command("navigate %s%smaximize" % (service, RESERVED))
        p.window({"iconic": "0"})
        p.wait(r"^put_MemoryUsageTargetLevel 0$", after=mark)
        check(visibility(p, mark) == ["put_IsVisible 0", "put_MemoryUsageTargetLevel 1", "put_IsVisible 1",
                                      "put_MemoryUsageTargetLevel 0"], "minimised and back: %s" % visibility(p, mark))
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def case_chrome_messages(args):
    """The bar's buttons reach the host as web messages, so a page that asks before it is left (an unsaved draft)
    shows no "Leave site?" for a minimize; messages from other sites or with other names do nothing, and the
    reserved path is still recognised and cancelled."""
    fresh_app_data(args)
    service = "https://%s" % args.service_host
    p = Program(args, Program.prepare(args, "chrome_messages")).launch()
    try:
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)
        p.wait(r"^NavigationCompleted %s/mail$" % re.escape(service))
        p.window({"visible": "1"})
        p.command("beforeunload")
        p.command("chrome-press minimize")
        p.window({"iconic": "1"})
        p.command("chrome-press maximize")
        p.window({"iconic": "0", "zoomed": "1"})
        p.command("chrome-press maximize")
        p.window({"zoomed": "0"})
        dialogs = [l for l in p.lines() if l.startswith("dialog ")]
        check(not dialogs, "the bar's presses made the page ask: %s" % dialogs)
        check(not any(l.startswith("NavigationStarting ") and RESERVED in l for l in p.lines()),
              "a press navigated to the reserved path")
        # Not from the service or the application, or not one of the four: nothing happens.
        for source, text in (("https://elsewhere.example/", "close"), (service + "/mail", "help"),
                             (service + "/mail", "Close"), ("http://%s/mail" % args.service_host, "close")):
            p.command("web-message %s %s" % (source, text))
            p.wait(r"^WebMessageReceived %s handlers=1$" % re.escape(source))
        time.sleep(1)
        p.window({"visible": "1", "iconic": "0"})
        p.command("web-message %s close" % APP_ORIGIN)
        p.window({"visible": "0"})
        p.command("beforeunload off")
        # The reserved path itself still acts and is cancelled.
        p.command("navigate %s%smaximize" % (service, RESERVED))
        p.wait(r"NavigationStarting .*maximize handlers=1 cancelled")
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def profile_cookies(p):
    """The stand-in profile's cookies: (name, domain, path) -> value, and every line."""
    mark = len(p.lines())
    p.command("cookies")
    line = p.wait(r"^cookies count=.*$", after=mark).group(0)
    held = [c.strip() for c in line.split(" | ")[1:]]
    return held


def case_cookie_restore(args):
    """The profile keeps its persistent cookies itself: a restore leaves one cookie per name, host and path,
    never brings back an older value over the profile's, and puts a __Host- cookie back host-only."""
    fresh_app_data(args)
    root = args.service_domain
    service = "https://%s" % args.service_host
    folder = Program.prepare(args, "cookie_restore")
    p = Program(args, folder)
    options(p, "profile-keeps-cookies")
    p.launch()
    try:
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)
        p.command("cookie %s tok%%3D1 .%s / 4102444800 secure httponly" % (args.auth_cookie, root))
        p.command("cookie pref a %s / 4102444800" % root)  # host-only on the root domain
        p.command("cookie __Host-sid s1 %s / 4102444800 secure" % root)
        p.command("navigate %s/mail/inbox" % service)
        p.wait(r"^NavigationCompleted %s/mail/inbox$" % re.escape(service))
        saved = saved_cookie_file(args)
        check(saved, "no cookies.json written after a signed-in page load")
        deadline = time.time() + 20
        while "__Host-sid" not in open(saved, "rb").read().decode("latin-1", "replace") and time.time() < deadline:
            time.sleep(0.2)
        p.quit_from_tray()
    finally:
        p.stop()
    # The service changed a value the profile kept after the last save.
    profile = [n for f in app_data_folders(args)
               for n in glob.glob(os.path.join(f, "**", "standin-profile-cookies.txt"), recursive=True)]
    check(len(profile) == 1, "the stand-in profile's cookie file: %s" % profile)
    text = open(profile[0], encoding="utf-8").read()
    check("pref\ta\t" in text, "the profile's cookies: %r" % text)
    with open(profile[0], "w", encoding="utf-8") as f:
        f.write(text.replace("pref\ta\t", "pref\tb\t"))

    p = Program(args, folder)
    p.seen = len(p.lines())
    os.remove(p.commands)  # a new run of the stand-in reads its commands from the start
    p.launch()
    try:
        p.wait(r"^profile cookies loaded count=3$", timeout=60)
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)
        held = profile_cookies(p)
        def copies(name):
            return [c for c in held if c.startswith(name + "=")]
        check(len(copies("pref")) == 1 and copies("pref")[0].startswith("pref=b domain=%s " % root),
              "pref after the restore: %s" % copies("pref"))
        check(len(copies(args.auth_cookie)) == 1, "auth cookie after the restore: %s" % copies(args.auth_cookie))
        check(len(copies("__Host-sid")) == 1 and copies("__Host-sid")[0].startswith("__Host-sid=s1 domain=%s " % root),
              "__Host- cookie after the restore: %s" % copies("__Host-sid"))
        rejected = [l for l in p.lines() if l.startswith("AddOrUpdateCookie rejected")]
        check(not rejected, "cookies the profile refused: %s" % rejected)
        p.quit_from_tray()
    finally:
        p.stop()

    # A profile that lost them (a new profile folder): all come back, the __Host- one host-only.
    for f in app_data_folders(args):
        for name in glob.glob(os.path.join(f, "**", "standin-profile-cookies.txt"), recursive=True):
            os.remove(name)
    p = Program(args, folder)
    p.seen = len(p.lines())
    os.remove(p.commands)  # a new run of the stand-in reads its commands from the start
    p.launch()
    try:
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)
        held = profile_cookies(p)
        names = sorted(c.split("=", 1)[0] for c in held)
        check(names == sorted([args.auth_cookie, "pref", "__Host-sid"]), "restored into an empty profile: %s" % held)
        host = [c for c in held if c.startswith("__Host-sid=")]
        check(host and host[0].startswith("__Host-sid=s1 domain=%s " % root), "__Host- cookie restored as %s" % host)
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def overlays(p, after):
    return [l for l in p.lines()[after:] if l.startswith("SetOverlayIcon ")]


def case_mail(args):
    """The unread count from the title onto the taskbar button; the notification permission per origin; the
    page's notifications shown natively, rate-limited, their clicks and closes reported to the page."""
    fresh_app_data(args)
    service = "https://%s" % args.service_host
    p = Program(args, Program.prepare(args, "mail")).launch("--start-minimised")
    try:
        p.wait(r"^taskbar list registered: yes$", timeout=60)
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)

        p.command("title Inbox (3) - Mail")
        m = p.wait(r"^SetOverlayIcon window=OstrelWebViewWindow icon=(.*) description=(.*)$")
        check(m.group(2) == "3 unread", "overlay description: %r" % m.group(2))
        icon = re.match(r"(\d+)x(\d+) red=(\d+)% white=(\d)$", m.group(1))
        check(icon and icon.group(1) == icon.group(2) and int(icon.group(3)) >= 40 and icon.group(4) == "1",
              "overlay icon is no red badge with a number: %s" % m.group(1))
        # Task lists and Alt+Tab read the window's own text: the name and the count.
        p.command("window-title")
        p.wait(r"^window-title Ostrel Mail \(3\)$")
        p.command("title Inbox - Mail")
        p.wait(r"^SetOverlayIcon window=OstrelWebViewWindow icon=none description=$")
        mark = len(p.lines())
        p.command("window-title")
        p.wait(r"^window-title Ostrel Mail$", after=mark)
        # A busy page: fifty titles at once reach the taskbar as the first and the last.
        mark = len(p.lines())
        with open(p.commands, "a") as f:
            f.write("".join("title Inbox (%d) - Mail\n" % n for n in range(1, 51)))
        p.wait(r"^SetOverlayIcon .* description=50 unread$", timeout=10)
        time.sleep(1)
        shown = overlays(p, mark)
        check(len(shown) <= 3, "fifty title changes made %d overlay calls: %s" % (len(shown), shown))

        # Notifications: the service's origins allowed, any other denied, other permissions left alone.
        for kind, url, state in ((4, service + "/mail/", 1), (4, "https://elsewhere.example/mail/", 2),
                                 (4, "http://%s/mail/" % args.service_host, 2), (3, service + "/mail/", 0)):
            p.command("permission %d %s" % (kind, url))
            got = p.wait(r"^PermissionRequested kind=%d %s handlers=1 state=(\d)$" % (kind, re.escape(url)))
            check(int(got.group(1)) == state, "permission %d for %s: state %s, wanted %d"
                  % (kind, url, got.group(1), state))

        p.command("notification %s New mail from Ann" % service)
        p.wait(r"^ReportShown 1$")
        p.wait(r"^NotificationReceived 1 %s handlers=1 handled=1$" % re.escape(service))
        p.command("notification https://elsewhere.example Click here")
        p.wait(r"^NotificationReceived 2 https://elsewhere.example handlers=1 handled=1$")
        check(not any(l in ("ReportShown 2", "ReportClosed 1") for l in p.lines()),
              "a notification of another origin was shown")
        check(p.window()["visible"] == "0", "the window showed before the click")
        p.command("balloon-click")
        p.wait(r"^ReportClicked 1$")
        p.window({"visible": "1"})

        # A flood: three in the window shown one by one, then one in place of the last, the rest dropped.
        mark = len(p.lines())
        with open(p.commands, "a") as f:
            f.write("".join("notification %s Flood %d\n" % (service, n) for n in range(3, 9)))
        p.wait(r"^NotificationReceived 8 ")
        reports = [l for l in p.lines()[mark:] if l.startswith("Report")]
        check(reports == ["ReportShown 3", "ReportClosed 3", "ReportShown 4", "ReportClosed 4", "ReportShown 5"],
              "flood reports: %s" % reports)
        p.command("balloon-timeout")
        p.wait(r"^ReportClosed 5$")
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def settings_zoom(args):
    files = [os.path.join(f, "settings.json") for f in app_data_folders(args)]
    for path in files:
        if os.path.exists(path):
            return json.load(open(path, encoding="utf-8")).get("zoomLevel")
    return None


def case_keys(args):
    """Accelerator keys become the program's shortcuts; Ctrl+wheel zooms by the program's steps and is saved."""
    fresh_app_data(args)
    p = Program(args, Program.prepare(args, "keys")).launch()
    try:
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=60)
        p.window({"visible": "1"})
        check("put_IsZoomControlEnabled 1" in p.lines(), "the runtime's zoom (Ctrl+wheel) is off")

        p.command("key 0xBB ctrl")  # the plus key
        p.wait(r"^put_ZoomFactor 1\.100000$")
        p.wait(r"^AcceleratorKeyPressed 0xBB ctrl handlers=1 handled=1$")
        # The runtime's own step is taken back and becomes one of the program's.
        p.command("wheel in")
        m = p.wait(r"^ZoomFactorChanged by wheel 1\.100000 -> 1\.210000 handlers=1 now=(.*)$")
        check(m.group(1) == "1.250000", "zoom after Ctrl+wheel in: %s" % m.group(1))
        p.command("wheel out")
        m = p.wait(r"^ZoomFactorChanged by wheel 1\.250000 -> \S+ handlers=1 now=(.*)$")
        check(m.group(1) == "1.100000", "zoom after Ctrl+wheel out: %s" % m.group(1))
        # The runtime's per-site zoom after a navigation: taken back, no step.
        p.command("site-zoom 2.0")
        m = p.wait(r"^ZoomFactorChanged by site 1\.100000 -> 2\.000000 handlers=1 now=(.*)$")
        check(m.group(1) == "1.100000", "zoom after the runtime's own change: %s" % m.group(1))
        saved = settings_zoom(args)
        check(saved is not None and abs(saved - 1.1) < 1e-9, "saved zoom level: %r" % saved)

        p.command("key 0x60 ctrl")  # keypad 0
        p.wait(r"^put_ZoomFactor 1\.000000$")
        p.wait(r"^AcceleratorKeyPressed 0x60 ctrl handlers=1 handled=1$")
        p.command("key 0x52 ctrl alt")  # Ctrl+Alt+R: the page's
        p.wait(r"^AcceleratorKeyPressed 0x52 ctrl alt handlers=1 handled=0$")
        p.command("key 0x41 ctrl")  # Ctrl+A: the page's
        p.wait(r"^AcceleratorKeyPressed 0x41 ctrl handlers=1 handled=0$")
        p.command("key 0x74")  # F5
        p.wait(r"^AcceleratorKeyPressed 0x74 handlers=1 handled=1$")
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=20)
        p.command("key 0x50 ctrl shift")  # Ctrl+Shift+P
        p.wait(r"^AcceleratorKeyPressed 0x50 ctrl shift handlers=1 handled=1$")
        p.wait(r"^ShowPrintUI 0$")
        # Held down, a shortcut acts once: its repeats are kept from the page and do nothing.
        mark = len(p.lines())
        for _ in range(3):
            p.command("key 0x50 ctrl shift repeat")
            p.wait(r"^AcceleratorKeyPressed 0x50 ctrl shift repeat handlers=1 handled=1$")
        p.command("key 0x74")  # F5 pressed: one refresh
        p.wait(r"^AcceleratorKeyPressed 0x74 handlers=1 handled=1$")
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=20)
        for _ in range(3):
            p.command("key 0x74 repeat")
            p.wait(r"^AcceleratorKeyPressed 0x74 repeat handlers=1 handled=1$")
        time.sleep(2)  # a refresh the repeats started would have loaded by now
        acted = [l for l in p.lines()[mark:] if l.startswith("ShowPrintUI") or l.startswith("Navigate ")]
        check(len(acted) == 1, "repeats of a held shortcut acted: %s" % acted)
        p.command("key 0x57 ctrl")  # Ctrl+W hides, as the close button
        p.wait(r"^AcceleratorKeyPressed 0x57 ctrl handlers=1 handled=1$")
        p.window({"visible": "0"})
        check(p.proc.poll() is None, "Ctrl+W ended the program")
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def case_language(args):
    """The tray menu in the user's display language (Wine takes it from the Unix locale)."""
    fresh_app_data(args)
    folder = Program.prepare(args, "language")
    locales = os.path.join(folder, "locales")
    os.makedirs(locales)
    made = subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(locales, "zh_CN.UTF-8")],
                          capture_output=True, text=True)
    check(os.path.isdir(os.path.join(locales, "zh_CN.UTF-8")), "localedef zh_CN.UTF-8: " + made.stderr)
    p = Program(args, folder).launch(env={"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8", "LOCPATH": locales})
    try:
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=60)
        p.command("tray-menu Quit")
        p.wait(r"^tray-menu: no item Quit$")
        p.command("tray-menu 退出")
        p.wait(r"^tray-menu picked 退出$")
        check(p.proc.wait(60) == 0, "exit status after 退出")
    finally:
        p.stop()
    return p


CASES = {"window": case_window, "client_area": case_client_area, "links": case_links, "session": case_session,
         "session_end": case_session_end, "crash": case_crash, "instances": case_instances, "mail": case_mail,
         "keys": case_keys, "language": case_language, "startup": case_startup, "tray_late": case_tray_late,
         "browser_exit": case_browser_exit, "hidden": case_hidden,
         "chrome_messages": case_chrome_messages, "cookie_restore": case_cookie_restore,
         "late_environment": case_late_environment}


def program_log(p):
    with open(os.path.join(p.folder, "program.stderr"), encoding="utf-8", errors="replace") as f:
        return f.read()


def case_unreachable(args):
    """An error status and a failed navigation give our page on the application origin; the failed address is
    loaded again by itself after a pause, and at once when the machine resumes from suspend; a refused certificate
    is told as such."""
    fresh_app_data(args)
    service = "https://%s" % args.service_host
    ours = re.escape("https://ostrel-app.invalid/unreachable")
    p = Program(args, Program.prepare(args, "unreachable")).launch()
    try:
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)
        p.window({"visible": "1"})

        p.command("navigation-outcome %s/mail/inbox status 503" % service)
        p.command("navigate %s/mail/inbox" % service)
        p.wait(r"^Navigate %s\?try=1$" % ours)
        p.wait(r"^WebResourceRequested %s\?try=1 handlers=1 status=200 " % ours)
        check("status 503; trying again in 2 s" in program_log(p), "told with its status:\n" + program_log(p)[-1500:])
        p.wait(r"^Navigate %s/mail/inbox$" % re.escape(service), timeout=15)
        p.wait(r"^NavigationCompleted %s/mail/inbox$" % re.escape(service))

        # No connection three times in a row: the pauses grow (2, 4, then 8 s).
        compose = service + "/mail/?compose=mailto%3Aa%40b.example"
        mark = len(program_log(p))
        p.command("navigation-outcome %s error 12 3" % compose)  # COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT
        p.command("navigate " + compose)
        for tries in (1, 2, 3):
            p.wait(r"^Navigate %s\?try=%d$" % (ours, tries), timeout=20)
        check("trying again in 8 s" in program_log(p), "pauses grow:\n" + program_log(p)[-1500:])
        p.command("power-resume")
        p.wait(r"^Navigate %s$" % re.escape(compose), timeout=20)
        # The resume's try, not the scheduled one 8 s away, loaded it.
        log = program_log(p)
        woke = log.find("again (woke from suspend)")
        check(woke >= 0, "retried on the resume:\n" + log[-1500:])
        check(log.count("again (scheduled)", mark, woke) == 2, "the scheduled try came first:\n" + log[-1500:])
        p.wait(r"^NavigationCompleted %s$" % re.escape(compose))

        # A refused certificate is named as such on our page.
        settings = service + "/mail/settings"
        p.command("navigation-outcome %s error 5" % settings)  # COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID
        p.command("navigate " + settings)
        p.wait(r"^Navigate %s\?try=1$" % ours)
        wait_in_log(p, "[network] www.%s: certificate not accepted (web error status 5)" % args.service_domain)
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def wait_in_log(p, *texts, timeout=20):
    """Waits until the program's log holds each text, in this order; their positions."""
    deadline = time.time() + timeout
    while True:
        log, at, where = program_log(p), 0, []
        for text in texts:
            at = log.find(text, at)
            if at < 0:
                break
            where.append(at)
            at += len(text)
        if len(where) == len(texts):
            return log, where
        if time.time() > deadline:
            raise Failure("the log never held %r in this order; tail:\n%s" % (texts, log[-2000:]))
        time.sleep(0.05)


def case_network(args):
    """A start without network: the failed address is loaded again as soon as the network list tells of a network,
    before the scheduled try. The list tells on a thread of its own; the program's answer comes on the UI thread, in
    the order of the changes, and the sink is unadvised before the list is released."""
    fresh_app_data(args)
    service = "https://%s" % args.service_host
    ours = re.escape("https://ostrel-app.invalid/unreachable")
    p = Program(args, Program.prepare(args, "network"))
    options(p, "connectivity 0")
    p.launch()
    try:
        p.wait(r"^Navigate %s/mail$" % re.escape(service), timeout=60)
        p.wait(r"^NetworkList Advise cookie=1$", after=0)
        wait_in_log(p, "[network] watching the network list; connectivity: none")
        p.window({"visible": "1"})

        compose = service + "/mail/?compose=mailto%3Aa%40b.example"
        mark = len(program_log(p))
        p.command("navigation-outcome %s error 12 3" % compose)  # COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT
        p.command("navigate " + compose)
        for tries in (1, 2, 3):
            p.wait(r"^Navigate %s\?try=%d$" % (ours, tries), timeout=20)
        # With no network at all, what cannot connect is being offline.
        wait_in_log(p, ": offline (web error status 12); trying again in 8 s")

        p.command("network-change 0x40")  # NLM_CONNECTIVITY_IPV4_INTERNET
        p.wait(r"^NetworkList ConnectivityChanged 64 returned to the manager's thread, sinks=1$")
        p.wait(r"^Navigate %s$" % re.escape(compose), timeout=20)
        # The sink returned before the program acted; the UI thread then tried
        # the compose address again at once, not 8 s later.
        log, (returned, told, again) = wait_in_log(
            p, "[standin] NetworkList ConnectivityChanged 64 returned", "[network] connectivity: internet",
            "again (network changed)")
        check(log.count("again (scheduled)", mark, again) == 2, "the scheduled try came first:\n" + log[-1500:])
        p.wait(r"^NavigationCompleted %s$" % re.escape(compose))
        wait_in_log(p, "reached again")

        # Changes in quick turn reach the program in the order they came.
        p.command("network-change 0")
        p.command("network-change 0x20")  # NLM_CONNECTIVITY_IPV4_LOCALNETWORK
        p.command("network-change 0x440")  # both internets
        wait_in_log(p, "again (network changed)", "[network] connectivity: none",
                    "[network] connectivity: local network", "[network] connectivity: internet")

        p.quit_from_tray()
        p.wait(r"^NetworkList Unadvise cookie=1$")
        p.wait(r"^NetworkList manager released$")
    finally:
        p.stop()
    return p


CASES["unreachable"] = case_unreachable
CASES["network"] = case_network


def find_bar(p, want=None, timeout=15):
    """The program's find bar as the user sees it (None: there is none); with `want` (key -> value, or
    "none"), waits until it holds."""
    timeout = max(timeout, SHORTEST_WAIT)
    deadline = time.time() + timeout
    while True:
        mark = len(p.lines())
        p.command("find-bar")
        m = p.wait(r"^find-bar (.*)$", after=mark)
        state = None
        if m.group(1) != "none":
            state = {k: v.strip('"') for k, v in re.findall(r'(\w+)=("[^"]*"|\S+)', m.group(1))}
        if want is None or (want == "none" and state is None) or \
                (want != "none" and state and all(state.get(k) == v for k, v in want.items())):
            return state
        if time.time() > deadline:
            raise Failure("find bar never reached %s; last %s" % (want, state))
        time.sleep(0.2)


def case_find_bar(args):
    """Ctrl+F opens the program's own find bar at the top right of the page, the runtime's own bar staying
    hidden; typing searches through the runtime's find and the bar counts; F3, Shift+F3, Enter, Shift+Enter
    and the bar's buttons step through the matches; Escape closes it, stops the search and gives the page
    the keys again; the bar follows the monitor's scale."""
    fresh_app_data(args)
    p = Program(args, Program.prepare(args, "find_bar")).launch()
    try:
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=60)
        p.window({"visible": "1"})
        p.command("page-text Pears, apples and more Apples.")
        p.wait(r"^page-text length=30$")

        p.command("key 0x46 ctrl")  # Ctrl+F
        p.wait(r"^AcceleratorKeyPressed 0x46 ctrl handlers=1 handled=1$")
        bar = find_bar(p, {"visible": "1", "focus": "field", "text": "", "count": ""})
        top = int(bar["at"].split(",")[1])
        check(bar["size"] == "396x34" and 16 <= int(bar["right"]) <= 40 and 6 <= top <= 120,
              "find bar not at the top right of the page: %s" % bar)
        p.command("type apple")
        p.wait(r"^type apple into field$")
        p.wait(r"^Find Start term=apple caseSensitive=0 highlightAll=1 wholeWord=0 suppressDialog=1$")
        p.wait(r"^Find Start completed matches=2 active=1$")
        find_bar(p, {"text": "apple", "count": "2 matches"})

        # Over the page and in the field alike.
        for command, step in (("key 0x72", "FindNext active=2/2"), ("key 0x72 shift", "FindPrevious active=1/2"),
                              ("field-key 0x0D", "FindNext active=2/2"),
                              ("field-key 0x0D shift", "FindPrevious active=1/2"),
                              ("field-key 0x72", "FindNext active=2/2"),
                              ("find-bar-press Next match (F3)", "FindNext active=1/2"),
                              ("find-bar-press Previous match (Shift+F3)", "FindPrevious active=2/2")):
            p.command(command)
            p.wait(r"^Find %s$" % re.escape(step))
        check(any(re.match(r"^AcceleratorKeyPressed 0x72 shift handlers=1 handled=1$", l) for l in p.lines()),
              "Shift+F3 over the page was not the program's")
        find_bar(p, {"focus": "field"})  # a click on a button leaves the typing in the field

        # The page changes under the search: the count follows.
        p.command("page-text No fruit here.")
        p.wait(r"^MatchCountChanged 0 handlers=1$")
        find_bar(p, {"count": "No matches"})
        p.command("page-text Pears, apples and more Apples.")
        find_bar(p, {"count": "2 matches"})

        mark = len(p.lines())
        p.command("field-key 0x1B")  # Escape
        p.wait(r"^Find Stop$")
        p.wait(r"^MoveFocus 0$", after=mark)
        find_bar(p, {"visible": "0"})

        # F3 with the bar closed opens it and searches the last text again; an empty field stops the search.
        p.command("key 0x72")
        p.wait(r"^Find Start term=apple .*suppressDialog=1$")
        find_bar(p, {"visible": "1", "focus": "field", "text": "apple", "count": "2 matches"})
        p.command("field-key 0x2E")  # Delete: the text was selected
        p.wait(r"^Find Stop$")
        find_bar(p, {"text": "", "count": ""})
        p.command("find-bar-press Close (Escape)")
        find_bar(p, {"visible": "0"})

        # On a monitor of another scale.
        p.command("key 0x46 ctrl")
        find_bar(p, {"visible": "1"})
        p.command("dpi-changed 144 60 40 1500 900")
        p.wait(r"^WM_DPICHANGED 144 ")
        find_bar(p, {"size": "594x51"})

        shown = [l for l in p.lines() if l.startswith("runtime find bar shown")]
        check(not shown, "the runtime's own find bar showed: %s" % shown)
        p.quit_from_tray()
    finally:
        p.stop()
    return p


def case_runtime_find(args):
    """A runtime from before the find interface: Ctrl+F and F3 stay with the runtime's own find bar, and no
    bar of the program's shows."""
    fresh_app_data(args)
    p = Program(args, Program.prepare(args, "runtime_find"))
    options(p, "runtime-without-find")
    p.launch()
    try:
        p.wait(r"^Navigate https://%s/mail$" % re.escape(args.service_host), timeout=60)
        p.window({"visible": "1"})
        for key in ("0x46 ctrl", "0x72"):
            p.command("key " + key)
            p.wait(r"^AcceleratorKeyPressed %s handlers=1 handled=0$" % key)
            p.wait(r"^runtime find bar shown by the key$")
        find_bar(p, "none")
        check(any(re.match(r"^QueryInterface ICoreWebView2_27 lacks \{62E50381-5BF5-51A8-AAE0-F20A3A9C8A90\}", l)
                  for l in p.lines()),
              "the program never asked the runtime for its find")
        asked = [l for l in p.lines() if l.startswith(("get_Find", "CreateFindOptions", "Find "))]
        check(not asked, "the find of a runtime that has none was used: %s" % asked)
        p.quit_from_tray()
    finally:
        p.stop()
    return p


CASES["find_bar"] = case_find_bar
CASES["runtime_find"] = case_runtime_find


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("case", choices=sorted(CASES))
    ap.add_argument("--wine", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--standin", required=True)
    ap.add_argument("--dll", action="append", default=[])
    ap.add_argument("--helper", required=True)
    ap.add_argument("--header", required=True)
    ap.add_argument("--scripts", required=True)
    ap.add_argument("--start-page", required=True)
    ap.add_argument("--placeholder-hosts", default="", help="the build's placeholder hosts, if any")
    ap.add_argument("--auth-cookie", required=True, help="the build's web-auth cookie name")
    ap.add_argument("--identifier", required=True)
    ap.add_argument("--product", required=True)
    ap.add_argument("--real-loader", required=True, help="the SDK's own WebView2Loader.dll")
    ap.add_argument("--runtime-url", required=True)
    ap.add_argument("--service-domain", required=True)
    ap.add_argument("--signin-host", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    args.service_host = "www." + args.service_domain
    os.makedirs(args.out, exist_ok=True)
    status = 0
    try:
        CASES[args.case](args)
    except Failure as e:
        print("FAIL %s: %s" % (args.case, e))
        status = 1
    # Every run of the case, passed or failed: a call the stand-in does not
    # answer is a failure of its own.
    lines = []
    for log in glob.glob(os.path.join(args.out, args.case + "*", "standin-calls.log")):
        lines += [l for l in open(log, encoding="utf-8", errors="replace").read().splitlines()
                  if l.startswith("UNIMPLEMENTED") or l.startswith("VIOLATION") or " refused " in l]
    if lines:
        print("FAIL %s: calls the stand-in does not implement, or that break the runtime's contract:\n  %s"
              % (args.case, "\n  ".join(explain_unimplemented(args, lines))))
        return 1
    if status:
        return status
    print("ok %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
