#!/usr/bin/python3
"""End-to-end tests: the real program on a private X display, session bus
and network, against the fake mail service, driven as a user would.

Each case runs in a network namespace of its own (the service needs port
443 of 127.0.0.1), with its own Xvfb + openbox, its own dbus-daemon and its
own home folder. Run with Debian's python3, which has gi for the D-Bus calls.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_service  # noqa: E402

SKIP = 77
BAR_HEIGHT, BUTTON_WIDTH = 28, 46


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, message, interval=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out: " + message)


def run(cmd, env, **kw):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, **kw)


# --- the private desktop -------------------------------------------------------


class Desktop:
    def __init__(self, root):
        self.root = root
        self.procs = []
        read_fd, write_fd = os.pipe()
        self.procs.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(write_fd)
        number = os.read(read_fd, 64).decode().strip()
        self.display_fd = read_fd  # Xvfb may write to it again; closing it early can end the server
        self.display = ":" + number
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                "--address=unix:path=" + os.path.join(root, "bus")],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(bus)
        self.bus_address = bus.stdout.readline().strip()
        home = os.path.join(root, "home")
        runtime = os.path.join(root, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        self.procs.append(subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(["xprop", "-root"], self.env).stdout,
                   60, "window manager")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def install_fake_browser(self):
        """The desktop's default browser: records the addresses it is given."""
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        self.opened = os.path.join(self.root, "opened.txt")
        script = os.path.join(self.root, "fake-browser")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.opened)
        os.chmod(script, 0o755)
        with open(os.path.join(apps, "fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script)
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n"
                    "x-scheme-handler/http=fake-browser.desktop\n")

    def opened_urls(self):
        try:
            with open(self.opened) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def start_standins(self, *kinds):
        flags = []
        for kind in kinds:  # "watcher", or ("portal", 1) for a flag with a value
            flags += ["--" + kind[0], str(kind[1])] if isinstance(kind, tuple) else ["--" + kind]
        proc = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "standins.py"),
                                 "--out", self.root] + flags, env=self.env, stdout=subprocess.PIPE, text=True)
        check(proc.stdout.readline().strip() == "ready", "stand-ins did not start")
        self.procs.append(proc)

    def records(self, name):
        try:
            with open(os.path.join(self.root, name)) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def screenshot(self, path):
        run(["import", "-display", self.display, "-window", "root", path], self.env)

    def close(self):
        for proc in reversed(self.procs):
            proc.terminate()
        for proc in self.procs:
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()


# --- the program under test ----------------------------------------------------


class Program:
    def __init__(self, t, args=(), name="run", env=None):
        self.t = t
        self.stderr_path = os.path.join(t.root, name + ".stderr")
        self.proc = subprocess.Popen([t.program] + list(args), env=dict(t.desktop.env, **(env or {})), cwd=t.root,
                                     stdout=subprocess.DEVNULL, stderr=open(self.stderr_path, "w"))

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def wait_exit(self, timeout=15):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("program did not end within %ss" % timeout)

    def alive(self):
        return self.proc.poll() is None

    def kill(self):
        if self.alive():
            self.proc.kill()
            self.proc.wait()

    # window, as the X server and the window manager see it
    def window_ids(self, visible_only):
        cmd = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + \
              ["--pid", str(self.proc.pid), "--name", "^Ostrel Mail$"]
        return run(cmd, self.t.desktop.env).stdout.split()

    def window(self, timeout=20):
        return wait_until(lambda: (self.window_ids(True) or [None])[0], timeout, "visible main window")

    def xprop(self, wid, prop):
        return run(["xprop", "-id", wid, prop], self.t.desktop.env).stdout

    def viewable(self, wid):
        return "IsViewable" in run(["xwininfo", "-id", wid], self.t.desktop.env).stdout

    def iconic(self, wid):
        return "Iconic" in self.xprop(wid, "WM_STATE")

    def maximized(self, wid):
        return "_NET_WM_STATE_MAXIMIZED_VERT" in self.xprop(wid, "_NET_WM_STATE")

    def geometry(self, wid):
        info = run(["xwininfo", "-id", wid], self.t.desktop.env).stdout
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])


# --- tray and menu over D-Bus --------------------------------------------------


class TrayDriver:
    def __init__(self, t):
        self.t = t
        records = wait_until(lambda: t.desktop.records("watcher.jsonl"), 15, "tray item registered with the watcher")
        self.service = records[-1]["service"]

    def call(self, path, iface, method, args, reply=None):
        return self.t.desktop.bus.call_sync(self.service, path, iface, method, args,
                                             GLib.VariantType(reply) if reply else None,
                                             Gio.DBusCallFlags.NONE, 5000, None)

    def prop(self, name):
        return self.call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)").unpack()[0]

    def activate(self):
        self.call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)))

    def context_menu(self):
        self.call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", GLib.Variant("(ii)", (0, 0)))

    def menu(self):
        path = self.prop("Menu")
        _rev, layout = self.call(path, "com.canonical.dbusmenu", "GetLayout",
                                 GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        return path, [(child[0], child[1]) for child in layout[2]]

    def click(self, label):
        path, items = self.menu()
        ids = [i for i, props in items if props.get("label") == label]
        check(ids, "menu has no item %r: %r" % (label, items))
        self.call(path, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("s", ""), 0)))


# --- one test case ---------------------------------------------------------------


class Case:
    def __init__(self, options):
        self.options = options
        self.program = os.path.abspath(options.program)
        self.root = tempfile.mkdtemp(prefix="ostrel-e2e-")
        self.out = options.out
        os.makedirs(self.out, exist_ok=True)
        self.desktop = Desktop(self.root)
        domains = options.domains.split(",")
        labels = options.labels.split(",")
        self.domains = domains
        self.service_host = "www." + domains[0]
        other = "elsewhere." + domains[0].rsplit(".", 1)[-1]
        key = os.path.join(self.root, "service.key")
        fake_service.make_certificate(options.cert, key, fake_service.host_names(domains, labels, other))
        self.signin_host = labels[0] + "." + domains[1]
        self.other_host = other
        self.service = fake_service.Service({"service_domain": domains[0], "signin": self.signin_host,
                                             "other": other}, 443, options.cert, key).start()
        self.data_dir = os.path.join(self.desktop.env["XDG_DATA_HOME"], options.identifier)
        self.downloads = os.path.join(self.desktop.env["HOME"], "Downloads")
        self.programs = []

    def start(self, *args, name="run", env=None):
        program = Program(self, args, name, env)
        self.programs.append(program)
        return program

    def close(self):
        for program in self.programs:
            program.kill()
        self.service.stop()
        self.desktop.close()
        # Keep what a failing case needs for its diagnosis next to its screenshot.
        for name in os.listdir(self.root):
            if name.endswith(".stderr") or name.endswith(".jsonl"):
                shutil.copy(os.path.join(self.root, name), self.out)
        shutil.rmtree(self.root, ignore_errors=True)

    # what the fake service saw
    def beacons(self, **match):
        return [b for b in self.service.snapshot()[1] if all(b.get(k) == v for k, v in match.items())]

    def wait_beacon(self, timeout=30, after=0, **match):
        wait_until(lambda: len(self.beacons(**match)) > after, timeout, "page report %r" % match)

    def requests(self, host=None, path=None):
        return [r for r in self.service.snapshot()[0]
                if (host is None or r["host"] == host) and (path is None or r["path"] == path)]

    def file_text(self, name):
        try:
            with open(os.path.join(self.data_dir, name), "rb") as f:
                return f.read().decode("utf-8")
        except FileNotFoundError:
            return None

    # user input
    def click_at(self, x, y):
        run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], self.desktop.env)

    def click_link(self, program, wid, link_id):
        x, y, _w, _h = program.geometry(wid)
        lx, ly = fake_service.link_center(link_id)
        self.click_at(x + lx, y + BAR_HEIGHT + ly)

    def click_bar_button(self, program, wid, index_from_right):
        x, y, w, _h = program.geometry(wid)
        self.click_at(x + w - BUTTON_WIDTH * (index_from_right - 1) - BUTTON_WIDTH // 2, y + BAR_HEIGHT // 2)
        time.sleep(0.3)  # the bar ignores presses within 250 ms of the last one

    def shot(self, name):
        self.desktop.screenshot(os.path.join(self.out, name + ".png"))


# --- the cases -------------------------------------------------------------------
# Bar buttons from the right: 1 close, 2 maximize, 3 minimize, 4 refresh.
CLOSE, MAXIMIZE, MINIMIZE, REFRESH = 1, 2, 3, 4

DEFAULT_SETTINGS = ('{\n  "opacity": 1.0,\n  "alwaysOnTop": false,\n  "startMinimised": false,\n'
                    '  "ostrelHost": "%s"\n}')


def case_window(t):
    """First start, the bar's buttons, dragging, the tray, quit."""
    t.desktop.start_standins("notifications")
    app = t.start()
    t.wait_beacon(page="mail", bar="1", top="1")
    wid = app.window()
    check("[cookies] no persisted cookies" in app.stderr(), "first start logs no persisted cookies")
    check(app.geometry(wid)[2:] == (1280, 800), "window is 1280 x 800: %r" % (app.geometry(wid),))
    extents = app.xprop(wid, "_NET_FRAME_EXTENTS")
    check("= 0, 0, 0, 0" in extents or "not found" in extents, "window has no frame: " + extents)
    wait_until(lambda: t.file_text("settings.json") == DEFAULT_SETTINGS % t.service_host, 10,
               "settings.json bytes, got %r" % t.file_text("settings.json"))
    t.shot("window")

    # The tray registers once a watcher appears, however late.
    t.desktop.start_standins("watcher")
    tray = TrayDriver(t)
    _path, items = tray.menu()
    labels = [props.get("label", "-") if props.get("type") != "separator" else "-" for _i, props in items]
    check(labels == ["Show Ostrel Mail", "-", "Start Minimised", "-", "Refresh", "Sign Out", "-",
                     "Check for Updates", "Version 2.0.7", "Quit"], "tray menu: %r" % labels)
    check(tray.prop("ItemIsMenu") is False, "a left click is an activation, not the menu")

    # ContextMenu pops the menu up beside the pointer; Escape closes it.
    def visible_windows():
        return run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), ""], t.desktop.env).stdout.split()
    before = len(visible_windows())
    tray.context_menu()
    wait_until(lambda: len(visible_windows()) > before, 5, "context menu shown")
    run(["xdotool", "key", "Escape"], t.desktop.env)
    wait_until(lambda: len(visible_windows()) == before, 5, "context menu closed")

    t.click_bar_button(app, wid, MAXIMIZE)
    wait_until(lambda: app.maximized(wid), 5, "maximised by the bar")
    t.click_bar_button(app, wid, MAXIMIZE)
    wait_until(lambda: not app.maximized(wid), 5, "restored by the bar")
    wait_until(lambda: app.geometry(wid)[2:] == (1280, 800), 5, "restored size")

    x0, y0, _w, _h = app.geometry(wid)
    env = t.desktop.env
    run(["xdotool", "mousemove", "--sync", str(x0 + 300), str(y0 + 12), "mousedown", "1"], env)
    for step in range(1, 11):
        run(["xdotool", "mousemove", "--sync", str(x0 + 300 + 15 * step), str(y0 + 12 + 10 * step)], env)
    run(["xdotool", "mouseup", "1"], env)
    wait_until(lambda: abs(app.geometry(wid)[0] - (x0 + 150)) <= 4 and abs(app.geometry(wid)[1] - (y0 + 100)) <= 4,
               5, "window dragged by its bar from %r to %r" % ((x0, y0), app.geometry(wid)[:2]))

    t.click_bar_button(app, wid, MINIMIZE)
    wait_until(lambda: app.iconic(wid), 5, "minimised by the bar")
    tray.activate()
    wait_until(lambda: not app.iconic(wid) and app.viewable(wid), 5, "shown by the tray icon")

    t.click_bar_button(app, wid, CLOSE)
    wait_until(lambda: not app.viewable(wid), 5, "hidden by the bar's close")
    time.sleep(0.5)
    check(app.alive(), "close only hides the window")
    tray.click("Show Ostrel Mail")
    wait_until(lambda: app.viewable(wid), 5, "shown by the tray menu")

    # The window manager's close (Alt+F4 in openbox) hides it the same way.
    run(["xdotool", "windowactivate", "--sync", wid, "key", "alt+F4"], t.desktop.env)
    wait_until(lambda: not app.viewable(wid), 5, "hidden by the window manager's close")
    check(app.alive(), "a close request only hides the window")
    tray.activate()
    wait_until(lambda: app.viewable(wid), 5, "shown by the tray icon")

    loads = len(t.requests(t.service_host, "/mail"))
    t.click_bar_button(app, wid, REFRESH)
    wait_until(lambda: len(t.requests(t.service_host, "/mail")) > loads, 5, "refresh loads the start address")

    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_session(t):
    """Sign-in, the cookie file, a restart that is still signed in, sign-out."""
    t.desktop.start_standins("watcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    wid = app.window()
    t.click_link(app, wid, "signin")
    t.wait_beacon(page="signin", top="1", bar="1")
    t.wait_beacon(page="frame", top="0")
    check(t.beacons(page="frame", top="0", bar="0", flag="0"), "no chrome bar inside the sign-in frame")
    check(not t.beacons(page="frame", top="0", bar="1"), "no chrome bar inside the sign-in frame")

    def saved_names():
        text = t.file_text("cookies.json")
        try:
            return {c["name"] for c in json.loads(text)} if text else set()
        except ValueError:
            return set()
    wait_until(lambda: set(fake_service.AUTH) <= saved_names(), 15, "auth cookies saved to cookies.json")
    saved = json.loads(t.file_text("cookies.json"))
    check(all(c["domain"].lstrip(".") == t.domains[0] for c in saved if c["name"] in fake_service.AUTH),
          "auth cookies keep the service domain: %r" % saved)
    check(os.path.exists(os.path.join(t.data_dir, "webview")), "the web view keeps its data in the data folder")
    t.shot("signed-in")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")

    # Restart: the very first request to the service carries the saved sign-in.
    seen = len(t.requests(t.service_host))
    app = t.start(name="restart")
    wait_until(lambda: len(t.requests(t.service_host)) > seen, 60, "service loaded after restart")
    first = t.requests(t.service_host)[seen]
    check(all(name in first["cookies"] for name in fake_service.AUTH),
          "first request after restart is signed in: %r" % first)
    check("[cookies] restored persisted service cookies" in app.stderr(), "restore is logged")
    t.wait_beacon(page="mail-signed-in", top="1")
    wid = app.window()

    # The root page sends a signed-in user back to the mail page.
    mails = len(t.requests(t.service_host, "/mail"))
    t.click_link(app, wid, "root")
    wait_until(lambda: len(t.requests(t.service_host, "/mail")) > mails, 10, "redirect from the root to /mail")

    tray = TrayDriver(t)
    mails = len(t.requests(t.service_host, "/mail"))
    tray.click("Sign Out")
    wait_until(lambda: t.file_text("cookies.json") == "[]", 10, "sign-out empties cookies.json")
    wait_until(lambda: len(t.requests(t.service_host, "/mail")) > mails, 10, "start address loaded after sign-out")
    last = t.requests(t.service_host, "/mail")[-1]
    check(not any(name in last["cookies"] for name in fake_service.AUTH), "signed out: %r" % last)
    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_downloads(t):
    """Attachments into Downloads with notifications; new-window requests."""
    t.desktop.install_fake_browser()
    t.desktop.start_standins("watcher", "notifications")
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    wid = app.window()
    mail_reports = len(t.beacons(page="mail"))

    def names():
        return sorted(os.listdir(t.downloads)) if os.path.isdir(t.downloads) else []
    t.click_link(app, wid, "att-cd")
    wait_until(lambda: names() == ["report.pdf"], 10, "first attachment saved: %r" % names())
    time.sleep(0.5)
    t.click_link(app, wid, "att-cd")
    wait_until(lambda: names() == ["report (1).pdf", "report.pdf"], 10, "second attachment beside it: %r" % names())
    t.click_link(app, wid, "att-dl")
    wait_until(lambda: "notes.txt" in names(), 10, "download-attribute file saved: %r" % names())
    with open(os.path.join(t.downloads, "report.pdf"), "rb") as f:
        check(f.read() == b"%PDF-1.4 fake\n", "attachment bytes")
    wait_until(lambda: len(t.desktop.records("notifications.jsonl")) >= 3, 10, "three notifications")
    notes = [(n["summary"], n["body"]) for n in t.desktop.records("notifications.jsonl")]
    check(sorted(notes) == sorted([("Ostrel Mail download complete", "report.pdf saved to Downloads"),
                                   ("Ostrel Mail download complete", "report (1).pdf saved to Downloads"),
                                   ("Ostrel Mail download complete", "notes.txt saved to Downloads")]),
          "notifications: %r" % notes)
    time.sleep(0.5)
    check(len(t.beacons(page="mail")) == mail_reports and app.viewable(wid), "downloads leave the page alone")

    # Another site in a new window goes to the default browser; the window stays.
    t.click_link(app, wid, "blank-other")
    wait_until(lambda: t.desktop.opened_urls(), 10, "default browser opened")
    check(t.desktop.opened_urls() == ["https://%s/page" % t.other_host], "opened: %r" % t.desktop.opened_urls())
    check(not t.requests(t.other_host), "the web view never loads the other site")
    check(len(t.requests(path="/mail")) >= 1 and len(app.window_ids(True)) == 1, "no second window")

    # A sign-in page in a new window is shown in the main window.
    t.click_link(app, wid, "blank-signin")
    t.wait_beacon(page="frame", top="1")
    check(len(app.window_ids(True)) == 1, "no second window")
    t.shot("downloads")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_instances(t):
    """--start-minimised, a second launch, Start Minimised with login start."""
    t.desktop.start_standins("watcher")
    app = t.start("--start-minimised")
    # A page that is never shown runs no animation frames, so no report: the request tells.
    wait_until(lambda: t.requests(t.service_host, "/mail"), 30, "service loaded")
    time.sleep(2)
    check(not app.window_ids(True), "--start-minimised keeps the window hidden")
    second = t.start(name="second")
    check(second.wait_exit(20) == 0, "second launch hands over and ends with 0")
    wid = app.window(10)
    check(app.viewable(wid), "second launch shows the first window")

    tray = TrayDriver(t)
    tray.click("Start Minimised")
    wait_until(lambda: '"startMinimised": true' in (t.file_text("settings.json") or ""), 5, "setting saved")
    entry = os.path.join(t.desktop.env["XDG_CONFIG_HOME"], "autostart", t.options.identifier + ".desktop")
    wait_until(lambda: os.path.exists(entry), 5, "autostart entry written")
    with open(entry) as f:
        lines = f.read().splitlines()
    exec_line = [line for line in lines if line.startswith("Exec=")]
    check(exec_line == ["Exec=" + os.path.realpath(t.program)], "autostart starts the program bare: %r" % exec_line)
    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")

    # A start with the setting on stays hidden, as a start at login would.
    loads = len(t.requests(t.service_host, "/mail"))
    app = t.start(name="login")
    wait_until(lambda: len(t.requests(t.service_host, "/mail")) > loads, 30, "service loaded")
    time.sleep(2)
    check(not app.window_ids(True), "startMinimised keeps the window hidden")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_no_session_bus(t):
    """Without a session bus the program still runs: no tray, no single-instance guard."""
    app = t.start(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(t.root, "no-bus")})
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    check(app.viewable(wid) and app.alive(), "window shown without a session bus")
    t.click_bar_button(app, wid, CLOSE)
    wait_until(lambda: not app.viewable(wid), 5, "the bar still works")
    check(app.alive(), "still running")


def case_startup_failure(t):
    """A settings file that cannot be read stops the start with status 101."""
    os.makedirs(t.data_dir)
    with open(os.path.join(t.data_dir, "settings.json"), "wb") as f:
        f.write(b"\xff\xfe not utf-8")
    app = t.start()
    check(app.wait_exit(30) == 101, "start-up failure ends with 101")
    check(not app.window_ids(False), "no window on a failed start")


def press(t, wid, *keys):
    """Keys as the user types them into the focused window."""
    run(["xdotool", "windowactivate", "--sync", wid, "key", "--clearmodifiers"] + list(keys), t.desktop.env)


def zoom_levels(t):
    """The page's zoom as it reported it: its viewport at 100 % over its viewport now."""
    reports = t.beacons(page="comfort", kind="zoom")
    return [round(int(reports[0]["inner"]) / int(r["inner"]), 2) for r in reports]


def zoom_is(t, level, message):
    wait_until(lambda: zoom_levels(t) and zoom_levels(t)[-1] == level, 10,
               "%s: zoom %s, reported %r" % (message, level, zoom_levels(t)))


def saved_zoom(t):
    try:
        return json.loads(t.file_text("settings.json") or "{}").get("zoomLevel")
    except ValueError:
        return None


def case_shortcuts(t):
    """Zoom by keys and Ctrl+wheel, saved and restored; Ctrl+P; a page's own Ctrl+R; F5; Ctrl+W; Ctrl+Q."""
    t.desktop.start_standins("watcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    zoom_is(t, 1.0, "at start")
    check(saved_zoom(t) is None, "no zoom saved before the user zooms")

    press(t, wid, "ctrl+plus")
    zoom_is(t, 1.1, "Ctrl+Plus")
    wait_until(lambda: saved_zoom(t) == 1.1, 5, "zoom saved, got %r" % saved_zoom(t))
    press(t, wid, "ctrl+minus", "ctrl+minus")
    zoom_is(t, 0.9, "Ctrl+Minus twice")
    x, y, _w, _h = app.geometry(wid)
    run(["xdotool", "mousemove", "--sync", str(x + 640), str(y + 400), "keydown", "ctrl", "click", "4",
         "keyup", "ctrl"], t.desktop.env)
    zoom_is(t, 1.0, "Ctrl+wheel up")
    press(t, wid, "ctrl+equal", "ctrl+0")
    zoom_is(t, 1.0, "Ctrl+0")
    wait_until(lambda: saved_zoom(t) == 1.0, 5, "reset saved, got %r" % saved_zoom(t))

    # Ctrl+P opens the print dialog (a window of its own); Escape cancels it.
    def visible_windows():
        return run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), ""], t.desktop.env).stdout.split()
    before = len(visible_windows())
    press(t, wid, "ctrl+p")
    wait_until(lambda: len(visible_windows()) > before, 15, "print dialog shown")
    t.shot("print-dialog")
    run(["xdotool", "key", "Escape"], t.desktop.env)
    wait_until(lambda: len(visible_windows()) == before, 10, "print dialog closed")

    t.click_link(app, wid, "signin")
    t.wait_beacon(page="signin", top="1")
    wait_until(lambda: all(n in (t.file_text("cookies.json") or "") for n in fake_service.AUTH), 15, "signed in")

    # F5 refreshes to the start address, as the tray's Refresh.
    mails = len(t.requests(t.service_host, "/mail"))
    press(t, wid, "F5")
    wait_until(lambda: len(t.requests(t.service_host, "/mail")) > mails, 10, "F5 loads the start address")
    t.wait_beacon(page="mail-signed-in", top="1")

    # A page that takes Ctrl+R keeps it; F5 there still refreshes.
    t.click_link(app, wid, "keys")
    t.wait_beacon(page="keys", top="1")
    mails = len(t.requests(t.service_host, "/mail"))
    press(t, wid, "ctrl+r")
    t.wait_beacon(page="keys", key="ctrl-r")
    time.sleep(2)
    check(len(t.requests(t.service_host, "/mail")) == mails, "the page's own Ctrl+R is left to the page")
    press(t, wid, "F5")
    wait_until(lambda: len(t.requests(t.service_host, "/mail")) > mails, 10, "F5 on the keys page")
    t.wait_beacon(page="mail-signed-in", top="1", after=1)
    mails = len(t.requests(t.service_host, "/mail"))
    press(t, wid, "ctrl+r")
    wait_until(lambda: len(t.requests(t.service_host, "/mail")) > mails, 10, "Ctrl+R refreshes the mail page")

    # Ctrl+W hides like the close button; the tray shows the window again.
    press(t, wid, "ctrl+w")
    wait_until(lambda: not app.viewable(wid), 5, "hidden by Ctrl+W")
    time.sleep(0.5)
    check(app.alive(), "Ctrl+W only hides the window")
    TrayDriver(t).activate()
    wait_until(lambda: app.viewable(wid), 5, "shown by the tray icon")

    press(t, wid, "ctrl+plus")
    wait_until(lambda: saved_zoom(t) == 1.1, 5, "zoom saved before quitting")
    press(t, wid, "ctrl+q")
    check(app.wait_exit() == 0, "Ctrl+Q ends with status 0")
    check("[cookies] persist" not in app.stderr(), "the quit sequence saved the session: " + app.stderr())
    check(all(n in (t.file_text("cookies.json") or "") for n in fake_service.AUTH), "the saved session is kept")

    # Restart: still signed in, at the saved zoom.
    seen = len(t.requests(t.service_host))
    zooms = len(zoom_levels(t))
    signed_in = len(t.beacons(page="mail-signed-in", top="1"))
    app = t.start(name="restart")
    wait_until(lambda: len(t.requests(t.service_host)) > seen, 60, "service loaded after restart")
    t.wait_beacon(page="mail-signed-in", top="1", after=signed_in)
    wait_until(lambda: len(zoom_levels(t)) > zooms, 10, "zoom reported after restart")
    check(zoom_levels(t)[-1] == 1.1, "saved zoom restored at start: %r" % zoom_levels(t))
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


PORTAL_PATH = "/org/freedesktop/portal/desktop"
BAR_DARK, BAR_LIGHT = "#121212", "#F5F5F7"


def schemes(t):
    return [b["dark"] for b in t.beacons(page="comfort", kind="scheme")]


def bar_colour(t, app, wid):
    x, y, _w, _h = app.geometry(wid)
    out = run(["import", "-display", t.desktop.display, "-window", "root", "-crop", "1x1+%d+%d" % (x + 300, y + 10),
               "-depth", "8", "txt:-"], t.desktop.env).stdout
    return out.split()[-2].upper() if out.split() else ""


def case_appearance(t):
    """The desktop portal's colour scheme, at start and live, reaches the page and its bar."""
    t.desktop.start_standins("watcher", ("portal", 1))
    app = t.start()
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    wait_until(lambda: schemes(t) and schemes(t)[-1] == "1", 10, "dark at start: %r" % schemes(t))
    check(any(r["method"] in ("ReadOne", "Read") for r in t.desktop.records("portal.jsonl")), "the portal was read")
    wait_until(lambda: bar_colour(t, app, wid) == BAR_DARK, 5, "dark bar, got %r" % bar_colour(t, app, wid))
    t.shot("dark")

    def set_scheme(value):
        t.desktop.bus.call_sync("org.freedesktop.portal.Desktop", PORTAL_PATH, "org.ostrel.test.Portal",
                                "SetColorScheme", GLib.Variant("(u)", (value,)), None, Gio.DBusCallFlags.NONE,
                                5000, None)
    # 2 prefers light, 1 dark, 0 states nothing: GTK's own (light) preference again.
    for value, dark in ((2, "0"), (1, "1"), (0, "0")):
        reports = len(schemes(t))
        set_scheme(value)
        wait_until(lambda: len(schemes(t)) > reports and schemes(t)[-1] == dark, 10,
                   "scheme %d reported as dark=%s: %r" % (value, dark, schemes(t)))
    wait_until(lambda: bar_colour(t, app, wid) == BAR_LIGHT, 5, "light bar, got %r" % bar_colour(t, app, wid))
    t.shot("light")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--cert", required=True, help="the certificate path the test build trusts")
    parser.add_argument("--domains", required=True)
    parser.add_argument("--labels", required=True)
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--auth-cookies", required=True, help="the build's two auth cookie names, comma-separated")
    parser.add_argument("--out", required=True, help="folder for screenshots and logs")
    options = parser.parse_args()
    fake_service.set_auth_cookies(options.auth_cookies)

    if os.environ.get("OSTREL_E2E_NETNS") != "1":
        # Unprivileged users map themselves to root inside the namespace.
        ns = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
        if not shutil.which("unshare") or subprocess.run(ns + ["true"]).returncode != 0:
            print("skipped: no private network namespace available (needed for port 443)")
            return SKIP
        env = dict(os.environ, OSTREL_E2E_NETNS="1")
        return subprocess.run(ns + ["--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                              env=env).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    t = Case(options)
    try:
        CASES[options.case](t)
        print("passed: " + options.case)
        return 0
    except Exception as error:  # noqa: BLE001 - every failure is reported the same way
        t.shot(options.case + "-failure")
        traceback.print_exc()
        for program in t.programs:
            sys.stderr.write("--- program stderr (%s) ---\n%s\n" % (program.stderr_path, program.stderr()[-4000:]))
        print("FAILED: %s: %s" % (options.case, error))
        return 1
    finally:
        t.close()


if __name__ == "__main__":
    sys.exit(main())
