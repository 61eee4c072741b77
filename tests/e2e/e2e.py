#!/usr/bin/python3
"""End-to-end tests: the real program on a private X display, session bus
and network, against the fake mail service, driven as a user would.

Each case runs in a network namespace of its own (the service needs port
443 of 127.0.0.1), with its own Xvfb + openbox, its own dbus-daemon and its
own home folder. Run with Debian's python3, which has gi for the D-Bus calls.
"""
import argparse
import gzip
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_service  # noqa: E402

SKIP = 77
# The chrome bar's geometry from its one home, as the program was built with it.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "ostrel-base", "scripts",
                       "chrome_bar.json"), encoding="utf-8") as _bar:
    _BAR = json.load(_bar)
BAR_HEIGHT, BUTTON_WIDTH = _BAR["barHeight"], _BAR["buttonWidth"]


# The test build's release server (its update address), on a port of its own.
UPDATE_HOST, UPDATE_PORT = "updates.localhost", 8443


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# A loaded machine (CI may have two cores) can take many times longer than a
# quiet one: a wait returns as soon as its condition holds, so no bound is
# shorter than this.
SHORTEST_WAIT = 20


def wait_until(predicate, timeout, message, interval=0.1):
    end = time.monotonic() + max(timeout, SHORTEST_WAIT)
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out: " + message)


def remove_tree(path):
    """Removes a folder the program wrote; the engine's helper processes may
    still be writing their last files there just after the program ended."""
    def removed():
        shutil.rmtree(path, ignore_errors=True)
        return not os.path.exists(path)
    wait_until(removed, 20, "removed " + path)


def close_by_window_manager(env, wid, closed, message):
    """Alt+F4 to the window, again every few seconds until `closed()` holds: on a
    loaded machine the key can arrive before the window manager has focused it."""
    end = time.monotonic() + 60
    while time.monotonic() < end:
        run(["xdotool", "windowactivate", "--sync", wid, "key", "alt+F4"], env)
        again = time.monotonic() + 3
        while time.monotonic() < min(again, end):
            if closed():
                return
            time.sleep(0.1)
    raise Failure("timed out: " + message)


def run(cmd, env, **kw):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, **kw)


# --- the private desktop -------------------------------------------------------


def mount_memory_folder(path):
    """A private tmpfs over `path` (in the caller's own mount namespace), as a desktop's runtime folder is."""
    return subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0700,size=256m", "tmpfs", path],
                          capture_output=True).returncode == 0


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
        # Memory-backed, as logind makes it, where the caller runs in a mount namespace of its own.
        self.runtime_in_memory = os.environ.get("OSTREL_PRIVATE_MOUNTS") == "1" and mount_memory_folder(runtime)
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
        wm_log_path = os.path.join(root, "openbox.log")
        wm_log = open(wm_log_path, "w")

        def start_wm():
            wm = subprocess.Popen(["openbox"], env=self.env, stdout=wm_log, stderr=wm_log)
            self.procs.append(wm)
            return wm

        wm = [start_wm()]

        def wm_ready():
            if wm[0].poll() is not None:  # it ended before taking the screen: start it again
                wm[0] = start_wm()
            return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(["xprop", "-root"], self.env).stdout

        wait_until(wm_ready, 60, "window manager (its output: %s)" % wm_log_path)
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

    def start_keyring(self):
        """The user's keyring daemon on this bus, with an unlocked login keyring."""
        proc = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        proc.stdin.write(b"keyring-password")
        proc.stdin.close()
        self.procs.append(proc)

        def owned():
            reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "NameHasOwner", GLib.Variant("(s)", ("org.freedesktop.secrets",)),
                                       GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 5000, None)
            return reply.unpack()[0]
        wait_until(owned, 15, "keyring daemon on the bus")

    def keyring_call(self, iface, method, args, reply):
        return self.bus.call_sync("org.freedesktop.secrets", "/org/freedesktop/secrets", iface, method, args,
                                  GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def default_keyring(self):
        return self.keyring_call("org.freedesktop.Secret.Service", "ReadAlias", GLib.Variant("(s)", ("default",)),
                                 "(o)")[0]

    def lock_keyring(self):
        """Locks the login keyring, as the desktop does on a screen lock or before login."""
        self.keyring_call("org.freedesktop.Secret.Service", "Lock",
                          GLib.Variant("(ao)", ([self.default_keyring()],)), "(aoo)")

    def unlock_keyring(self):
        """Opens the login keyring with its password, as the login does (no prompt)."""
        _output, session = self.keyring_call("org.freedesktop.Secret.Service", "OpenSession",
                                             GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))), "(vo)")
        secret = GLib.Variant("(o(oayays))", (self.default_keyring(),
                                              (session, b"", b"keyring-password", "text/plain")))
        self.keyring_call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                          secret, "()")

    def keyring_locked(self):
        reply = self.bus.call_sync("org.freedesktop.secrets", self.default_keyring(), "org.freedesktop.DBus.Properties",
                                   "Get", GLib.Variant("(ss)", ("org.freedesktop.Secret.Collection", "Locked")),
                                   GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()[0]

    def records(self, name):
        try:
            with open(os.path.join(self.root, name)) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def start_wayland(self):
        """A headless Wayland compositor beside the X display; returns the environment for its clients."""
        if not shutil.which("weston"):
            return None
        socket = "wayland-ostrel"
        log = open(os.path.join(self.root, "weston.log"), "w")
        self.procs.append(subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=" + socket, "--use-pixman",
             "--width=1600", "--height=1000", "--idle-time=0"],
            env=self.env, stdout=log, stderr=subprocess.STDOUT))
        wait_until(lambda: os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"], socket)), 30, "weston")
        # No X display at all: the program must speak Wayland itself.
        return {"WAYLAND_DISPLAY": socket, "GDK_BACKEND": "wayland", "DISPLAY": ""}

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
        if self.runtime_in_memory:
            subprocess.run(["umount", "-l", self.env["XDG_RUNTIME_DIR"]], capture_output=True)


# --- the program under test ----------------------------------------------------


class Program:
    def __init__(self, t, args=(), name="run", env=None, command=None):
        self.t = t
        self.stderr_path = os.path.join(t.root, name + ".stderr")
        # command: a wrapper that ends by exec'ing the program (same process id)
        self.proc = subprocess.Popen((command or [t.program]) + list(args), env=dict(t.desktop.env, **(env or {})),
                                     cwd=t.root,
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
              ["--pid", str(self.proc.pid), "--name", r"^Ostrel Mail( \([0-9]+\))?$"]
        return run(cmd, self.t.desktop.env).stdout.split()

    def window(self, timeout=20):
        return wait_until(lambda: (self.window_ids(True) or [None])[0], timeout, "visible main window")

    def xprop(self, wid, prop):
        return run(["xprop", "-id", wid, prop], self.t.desktop.env).stdout

    def viewable(self, wid):
        return "IsViewable" in run(["xwininfo", "-id", wid], self.t.desktop.env).stdout

    def iconic(self, wid):
        return "Iconic" in self.xprop(wid, "WM_STATE")

    def withdrawn(self, wid):
        return "Withdrawn" in self.xprop(wid, "WM_STATE") or "not found" in self.xprop(wid, "WM_STATE")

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


class Launched:
    """A program the desktop started: known by its process id only."""

    def __init__(self, pid):
        self.pid = pid
        self.stderr_path = "(launched by the desktop)"

    def stderr(self):
        return ""

    def kill(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass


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

    def layout(self):
        path = self.prop("Menu")
        _rev, layout = self.call(path, "com.canonical.dbusmenu", "GetLayout",
                                 GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        return path, layout

    def menu(self):
        path, layout = self.layout()
        return path, [(child[0], child[1]) for child in layout[2]]

    def children(self, item_id):
        """The entries of the submenu with this id, as (id, properties)."""
        _path, layout = self.layout()
        for child in layout[2]:
            if child[0] == item_id:
                return [(c[0], c[1]) for c in child[2]]
        return []

    def click(self, label, submenu=None):
        path, items = self.menu()
        if submenu:
            parents = [i for i, props in items if props.get("label") == submenu]
            check(parents, "menu has no submenu %r: %r" % (submenu, items))
            items = self.children(parents[0])
        ids = [i for i, props in items if props.get("label") == label]
        check(ids, "menu has no item %r: %r" % (label, items))
        try:
            self.call(path, "com.canonical.dbusmenu", "Event",
                      GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("s", ""), 0)))
        except GLib.Error as error:
            # Quit may end the program before its answer to the click is sent;
            # the test checks the exit itself.
            if label != "Quit" or not any(name in error.message for name in ("NoReply", "ServiceUnknown",
                                                                            "Disconnected", "UnknownObject")):
                raise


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
        fake_service.make_certificate(options.cert, key,
                                      fake_service.host_names(domains, labels, other) + [UPDATE_HOST])
        self.cert_key = key
        self.signin_host = labels[0] + "." + domains[1]
        self.other_host = other
        self.service = fake_service.Service({"service_domain": domains[0], "signin": self.signin_host,
                                             "other": other}, 443, options.cert, key).start()
        self.data_dir = os.path.join(self.desktop.env["XDG_DATA_HOME"], options.identifier)
        self.downloads = os.path.join(self.desktop.env["HOME"], "Downloads")
        self.programs = []

    def start(self, *args, name="run", env=None, command=None):
        program = Program(self, args, name, env, command)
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

    def chrome_requests(self):
        return [r for r in self.service.snapshot()[0] if "__ostrel_win_chrome__" in r["path"]]

    def file_text(self, name):
        try:
            with open(os.path.join(self.data_dir, name), "rb") as f:
                return f.read().decode("utf-8")
        except FileNotFoundError:
            return None

    def file_text_bytes(self, name):
        try:
            with open(os.path.join(self.data_dir, name), "rb") as f:
                return f.read()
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

    def drag(self, start, end, steps=10):
        """A primary-button drag as a user makes it: press, move in steps, release."""
        env = self.desktop.env
        run(["xdotool", "mousemove", "--sync", str(start[0]), str(start[1])], env)
        # After a resize the window lays out its edges on its next frame, which a
        # loaded machine may delay; a person never presses that soon.
        time.sleep(0.3)
        run(["xdotool", "mousedown", "1"], env)
        for step in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * step // steps
            y = start[1] + (end[1] - start[1]) * step // steps
            run(["xdotool", "mousemove", "--sync", str(x), str(y)], env)
        run(["xdotool", "mouseup", "1"], env)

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
    check(labels == ["Show Ostrel Mail", "-", "Start Minimised", "Spelling", "-", "Refresh", "Sign Out", "-",
                     "Check for Updates", "Version 2.0.7", "Quit"], "tray menu: %r" % labels)
    check(tray.prop("ItemIsMenu") is False, "a left click is an activation, not the menu")
    sizes = sorted((w, h) for w, h, _pixels in tray.prop("IconPixmap"))
    check(sizes == [(s, s) for s in (16, 22, 24, 32, 48, 64, 128)], "the icon at every panel size: %r" % sizes)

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
    run(["xdotool", "mousemove", "--sync", str(x0 + 300), str(y0 + BAR_HEIGHT // 2), "mousedown", "1"], env)
    for step in range(1, 11):
        run(["xdotool", "mousemove", "--sync", str(x0 + 300 + 15 * step), str(y0 + BAR_HEIGHT // 2 + 10 * step)], env)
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
    close_by_window_manager(t.desktop.env, wid, lambda: not app.viewable(wid), "hidden by the window manager's close")
    check(app.alive(), "a close request only hides the window")
    tray.activate()
    wait_until(lambda: app.viewable(wid), 5, "shown by the tray icon")

    loads = len(t.requests(t.service_host, "/mail"))
    t.click_bar_button(app, wid, REFRESH)
    wait_until(lambda: len(t.requests(t.service_host, "/mail")) > loads, 5, "refresh loads the start address")

    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")
    check(not t.chrome_requests(), "the bar's presses never reach the service: %r" % t.chrome_requests())


def case_offline_bar(t):
    """The bar's buttons act without the service: nothing is requested, no error page replaces the mail page."""
    t.desktop.start_standins("watcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    tray = TrayDriver(t)
    t.service.stop()
    before = t.service.snapshot()[0]
    t.shot("offline-before")
    t.click_bar_button(app, wid, MAXIMIZE)
    wait_until(lambda: app.maximized(wid), 5, "maximised by the bar while the service is down")
    t.click_bar_button(app, wid, MAXIMIZE)
    wait_until(lambda: not app.maximized(wid), 5, "restored by the bar while the service is down")
    wait_until(lambda: app.geometry(wid)[2:] == (1280, 800), 5, "restored size")
    t.click_bar_button(app, wid, MINIMIZE)
    wait_until(lambda: app.iconic(wid), 5, "minimised by the bar while the service is down")
    tray.activate()
    wait_until(lambda: app.viewable(wid) and not app.iconic(wid), 5, "shown by the tray icon")
    time.sleep(0.5)
    # Still the mail page: its bar is where it was and works once more.
    t.click_bar_button(app, wid, CLOSE)
    wait_until(lambda: not app.viewable(wid), 5, "hidden by the bar's close while the service is down")
    check(t.service.snapshot()[0] == before, "nothing was requested while the service was down")
    check(not t.chrome_requests(), "no reserved-path request: %r" % t.chrome_requests())
    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


START_PAGE_BACKGROUND = {"light": "#F5F5F7", "dark": "#1D1D1F"}


def pixel(t, x, y):
    out = run(["import", "-display", t.desktop.display, "-window", "root", "-crop", "1x1+%d+%d" % (x, y),
               "-depth", "8", "txt:-"], t.desktop.env).stdout
    return out.split()[-2].upper() if out.split() else ""


def case_start_page(t):
    """While a slow session restore holds the service back, the start page shows the bar and its buttons act on it."""
    # An auth cookie the web view does not count as the service's: every
    # restore attempt fails its check, so the start page stays for about 30 s.
    os.makedirs(t.data_dir, exist_ok=True)
    with open(os.path.join(t.data_dir, "cookies.json"), "w") as f:
        json.dump([{"url": "https://%s/" % t.other_host, "name": fake_service.AUTH[0], "value": "stale",
                    "domain": "." + t.other_host, "path": "/", "secure": True, "httpOnly": True,
                    "expirationDate": int(time.time()) + 86400, "sameSite": "lax"}], f)
    # Under a dark desktop the start page is dark too: no light page under the dark bar.
    t.desktop.start_standins("watcher", ("portal", 1))
    app = t.start()
    wid = app.window()
    tray = TrayDriver(t)

    def page_colour():
        x, y, w, h = app.geometry(wid)
        return pixel(t, x + w // 2, y + h - 40)

    def showing_start_page(what):
        wait_until(lambda: page_colour() == START_PAGE_BACKGROUND["dark"], 10,
                   "start page %s, page colour %r" % (what, page_colour()))
        wait_until(lambda: bar_colour(t, app, wid) == BAR_DARK, 10,
                   "bar on the start page %s, colour %r" % (what, bar_colour(t, app, wid)))
    showing_start_page("at start")
    # This build's hosts are placeholders: the start page says so, not only standard error.
    check(colour_count(t, app, wid, PLACEHOLDER_NOTICE) > 1000, "the placeholder notice is on the start page")
    wait_until(lambda: "[cookies] restore retry" in app.stderr(), 10, "the restore is being retried")
    t.shot("start-page")

    t.click_bar_button(app, wid, MAXIMIZE)
    wait_until(lambda: app.maximized(wid), 5, "maximised by the bar on the start page")
    showing_start_page("after maximise")
    t.click_bar_button(app, wid, MAXIMIZE)
    wait_until(lambda: not app.maximized(wid), 5, "restored by the bar on the start page")
    showing_start_page("after restore")
    t.click_bar_button(app, wid, MINIMIZE)
    wait_until(lambda: app.iconic(wid), 5, "minimised by the bar on the start page")
    tray.activate()
    wait_until(lambda: app.viewable(wid) and not app.iconic(wid), 5, "shown by the tray icon")
    showing_start_page("after minimise")
    check("[cookies] restored" not in app.stderr() and not t.requests(t.service_host),
          "still restoring: the service was not loaded yet")
    check(not t.chrome_requests(), "no reserved-path request: %r" % t.chrome_requests())

    # Once the restore gives up the service is loaded as usual.
    t.wait_beacon(page="mail", top="1", bar="1", timeout=60)
    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_wayland(t):
    """The program runs as a Wayland client (no X display) and loads the service with its bar."""
    env = t.desktop.start_wayland()
    if env is None:
        raise Skip("weston is not installed")
    t.desktop.start_standins("watcher")
    app = t.start(env=env)
    t.wait_beacon(page="mail", top="1", bar="1", timeout=60)
    check(app.alive(), "running under Wayland")
    check("cannot open the display" not in app.stderr(), app.stderr())
    tray = TrayDriver(t)
    # The compositor gives no window list to clients; the service tells that
    # the page was rendered and the tray that the program answers.
    loads, reports = len(t.requests(t.service_host, "/mail")), len(t.beacons(page="mail"))
    tray.click("Refresh")
    wait_until(lambda: len(t.requests(t.service_host, "/mail")) > loads, 10, "refresh loads the start address")
    t.wait_beacon(page="mail", top="1", bar="1", after=reports)
    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_resize(t):
    """The frameless window resizes from its edges and corners, down to its minimum size."""
    t.desktop.start_standins("watcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    x, y, w, h = app.geometry(wid)
    check((w, h) == (1280, 800), "opens at 1280 x 800: %r" % ((w, h),))

    # Right edge, a pixel inside the window: wider by the distance dragged.
    t.drag((x + w - 2, y + h // 2), (x + w + 98, y + h // 2))
    wait_until(lambda: abs(app.geometry(wid)[2] - 1380) <= 4 and app.geometry(wid)[3] == 800, 5,
               "right edge drag: %r" % (app.geometry(wid),))
    # Bottom edge.
    x, y, w, h = app.geometry(wid)
    t.drag((x + w // 2, y + h - 2), (x + w // 2, y + h + 48))
    wait_until(lambda: abs(app.geometry(wid)[3] - 850) <= 4, 5, "bottom edge drag: %r" % (app.geometry(wid),))
    # Top-left corner: the far corner stays where it is.
    x, y, w, h = app.geometry(wid)
    t.drag((x + 1, y + 1), (x + 61, y + 41))
    wait_until(lambda: abs(app.geometry(wid)[0] - (x + 60)) <= 4 and abs(app.geometry(wid)[1] - (y + 40)) <= 4, 5,
               "top-left corner drag: %r from %r" % (app.geometry(wid), (x, y, w, h)))
    nx, ny, nw, nh = app.geometry(wid)
    check(abs((nx + nw) - (x + w)) <= 4 and abs((ny + nh) - (y + h)) <= 4, "bottom-right corner kept")
    t.shot("resized")

    # Far past the minimum: the window stops at 480 x 360.
    x, y, w, h = app.geometry(wid)
    t.drag((x + w - 2, y + h - 2), (x + 100, y + 100), steps=15)
    wait_until(lambda: app.geometry(wid)[2:] == (480, 360), 5, "minimum size: %r" % (app.geometry(wid),))

    # Maximised, the edges belong to the page: a press there resizes nothing.
    t.click_bar_button(app, wid, MAXIMIZE)
    wait_until(lambda: app.maximized(wid), 5, "maximised by the bar")
    mx, my, mw, mh = app.geometry(wid)
    t.drag((mx + mw - 2, my + mh // 2), (mx + mw - 200, my + mh // 2))
    time.sleep(0.5)
    check(app.geometry(wid) == (mx, my, mw, mh) and app.maximized(wid), "a maximised window does not resize")
    t.click_bar_button(app, wid, MAXIMIZE)
    wait_until(lambda: app.geometry(wid)[2:] == (480, 360), 5, "restored to its size: %r" % (app.geometry(wid),))
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_no_tray_host(t):
    """Without a tray on screen a close minimises; once a host appears it hides to the tray again."""
    app = t.start()
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    t.click_bar_button(app, wid, CLOSE)
    wait_until(lambda: app.iconic(wid), 5, "the bar's close minimises without a tray host")
    check(app.alive(), "still running")
    run(["xdotool", "windowactivate", "--sync", wid], t.desktop.env)
    wait_until(lambda: app.viewable(wid), 5, "brought back from the desktop")
    close_by_window_manager(t.desktop.env, wid, lambda: app.iconic(wid),
                            "the window manager's close minimises without a tray host")
    run(["xdotool", "windowactivate", "--sync", wid], t.desktop.env)
    wait_until(lambda: app.viewable(wid), 5, "brought back from the desktop")

    # A host arrives later: the icon registers and close hides to it again.
    t.desktop.start_standins("watcher")
    tray = TrayDriver(t)
    wait_until(lambda: t.desktop.records("watcher-queries.jsonl"), 15, "the program asked whether a host shows its item")
    t.click_bar_button(app, wid, CLOSE)
    wait_until(lambda: not app.viewable(wid) and not app.iconic(wid), 5, "hidden to the tray once a host shows it")
    tray.activate()
    wait_until(lambda: app.viewable(wid), 5, "shown by the tray icon")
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
    check("[cookies] no Secret Service to seal the cookie file" in app.stderr(), "plain file without a keyring, said once")
    saved = json.loads(t.file_text("cookies.json"))
    check(all(c["domain"].lstrip(".") == t.domains[0] for c in saved if c["name"] in fake_service.AUTH),
          "auth cookies keep the service domain: %r" % saved)
    webview = os.path.join(t.data_dir, "webview")
    check(os.path.exists(webview), "the web view keeps its data in the data folder")
    t.shot("signed-in")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")

    # The cookie file is the one place the session lives: the engine keeps no copy on disk.
    tokens = [c["value"].encode() for c in saved if c["name"] in fake_service.AUTH]
    for folder, _dirs, files in os.walk(webview):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            check(not any(token in data for token in tokens), "session token stored by the engine in " + name)
    remove_tree(webview)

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

    # The service renews its token from a background request while the program runs: no page
    # load and no exit announce it, so only the periodic save can bring it to the file.
    t.service.push({"fetch": "/__renew?value=renewed-later"})
    wait_until(lambda: saved_cookies(t).get(fake_service.AUTH[1]) == "renewed-later", 12,
               "the running program saved the renewed token")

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

    # A name longer than the file system takes is shortened, keeping its extension and whole characters.
    before = set(names())
    t.click_link(app, wid, "att-long")
    wait_until(lambda: len(t.desktop.records("notifications.jsonl")) >= 4, 20, "the long name's notification")
    note = t.desktop.records("notifications.jsonl")[3]
    check(note["summary"] == "Ostrel Mail download complete", "the long name downloads: %r" % note)
    added = sorted(set(names()) - before)
    check(len(added) == 1, "one new file: %r" % added)
    saved = added[0]
    check(len(saved.encode("utf-8")) <= 255 - 16 and saved.endswith(".pdf"), "shortened, extension kept: %r" % saved)
    check(fake_service.LONG_NAME.startswith(saved[:-len(".pdf")].rstrip(". ")),
          "a prefix of the offered name: %r" % saved)
    check(note["body"] == "%s saved to Downloads" % saved, "the notification names it: %r" % note["body"])
    with open(os.path.join(t.downloads, saved), "rb") as f:
        check(f.read() == b"%PDF-1.4 long\n", "long-name attachment bytes")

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


def install_handler(t, name, mime_types):
    """A program of the desktop that records the files it is asked to open; the default for these types."""
    apps = os.path.join(t.desktop.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    opened = os.path.join(t.root, name + ".opened")
    script = os.path.join(t.root, name)
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
    os.chmod(script, 0o755)
    with open(os.path.join(apps, name + ".desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%f\nMimeType=%s;\n"
                % (name, script, ";".join(mime_types)))
    os.makedirs(t.desktop.env["XDG_CONFIG_HOME"], exist_ok=True)
    lists = os.path.join(t.desktop.env["XDG_CONFIG_HOME"], "mimeapps.list")
    fresh = not os.path.exists(lists)
    with open(lists, "a") as f:
        if fresh:
            f.write("[Default Applications]\n")
        for mime in mime_types:
            f.write("%s=%s.desktop\n" % (mime, name))

    def files():
        try:
            with open(opened) as f:
                return f.read().split("\n")[:-1]
        except FileNotFoundError:
            return []
    return files


def invoke_action(t, note, action):
    t.desktop.bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                            "org.ostrel.TestNotifications", "Invoke", GLib.Variant("(us)", (note["id"], action)),
                            None, Gio.DBusCallFlags.NONE, 5000, None)


def case_download_actions(t):
    """A finished download's notice names the folder it went to and carries Open and Show in folder, which
    reach the desktop's handler and file manager; a failed one says why."""
    # The user's download folder has a name of its own language.
    home = t.desktop.env["HOME"]
    folder = os.path.join(home, "Téléchargements")
    os.makedirs(folder)
    os.makedirs(t.desktop.env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(t.desktop.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
    viewer = install_handler(t, "fake-viewer", ["application/pdf"])
    folders = install_handler(t, "fake-folders", ["inode/directory"])
    t.desktop.start_standins("watcher", "notifications")
    t.desktop.start_standins("file-manager")
    file_manager = t.desktop.procs[-1]
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    wid = app.window()

    def notes():
        return [r for r in t.desktop.records("notifications.jsonl") if "summary" in r]

    t.click_link(app, wid, "att-cd")
    wait_until(lambda: notes(), 20, "the download's notice")
    note = notes()[0]
    saved = os.path.join(folder, "report.pdf")
    check(os.path.isfile(saved), "saved in the download folder: %r" % os.listdir(folder))
    check((note["summary"], note["body"]) == ("Ostrel Mail download complete", "report.pdf saved to Téléchargements"),
          "the folder's own name: %r" % note)
    actions = dict(zip(note["actions"][0::2], note["actions"][1::2]))
    check(actions.get("open") == "Open" and actions.get("show-in-folder") == "Show in folder" and "default" in actions,
          "Open and Show in folder: %r" % note["actions"])
    check(note["desktop-entry"] == t.options.identifier, "desktop-entry hint: %r" % note)
    check(note["image"] and note["image"][0] >= 32, "the program's icon: %r" % note)

    # Show in folder: the file manager selects the file.
    invoke_action(t, note, "show-in-folder")
    wait_until(lambda: t.desktop.records("file-manager.jsonl"), 20, "the file manager asked")
    call = t.desktop.records("file-manager.jsonl")[0]
    check(call["method"] == "ShowItems" and "refused" not in call, "ShowItems: %r" % call)
    check(call["uris"] == ["file://" + urllib.parse.quote(saved)], "the file, by its URI: %r" % call["uris"])

    # Open: the desktop's handler for its type gets the file.
    t.click_link(app, wid, "att-cd")
    wait_until(lambda: len(notes()) >= 2, 20, "the second download's notice")
    second = notes()[1]
    check(second["body"] == "report (1).pdf saved to Téléchargements", "second notice: %r" % second)
    invoke_action(t, second, "open")
    wait_until(lambda: viewer(), 20, "the viewer opened the file")
    check(viewer() == [os.path.join(folder, "report (1).pdf")], "opened: %r" % viewer())
    check(len(t.desktop.records("file-manager.jsonl")) == 1 and not folders(), "Open only opens")

    # With no file manager on the bus, a click on the notice opens the folder.
    file_manager.terminate()
    file_manager.wait(10)
    t.click_link(app, wid, "att-dl")
    wait_until(lambda: len(notes()) >= 3, 20, "the third download's notice")
    third = notes()[2]
    check(third["body"] == "notes.txt saved to Téléchargements", "third notice: %r" % third)
    invoke_action(t, third, "default")
    wait_until(lambda: folders(), 20, "the folder opened instead")
    check(folders() == [folder], "opened folder: %r" % folders())

    # Failures say why, and offer nothing to open.
    t.service.push({"go": "/attachment-cut/cut.pdf"})
    wait_until(lambda: len(notes()) >= 4, 30, "the broken download's notice")
    cut = notes()[3]
    check((cut["summary"], cut["body"]) == ("Ostrel Mail download failed",
                                            "Could not download cut.pdf: the connection to the server was lost."),
          "a broken connection: %r" % cut)
    check(not cut["actions"], "nothing to act on: %r" % cut["actions"])
    t.service.push({"go": "/attachment-missing/gone.pdf"})
    wait_until(lambda: len(notes()) >= 5, 30, "the refused download's notice")
    gone = notes()[4]
    check(gone["body"] == "Could not download gone.pdf: the server answered with an error instead of the file.",
          "an error page instead of the file: %r" % gone)
    check(sorted(os.listdir(folder)) == ["notes.txt", "report (1).pdf", "report.pdf"],
          "no partial file or error page left as the file: %r" % os.listdir(folder))
    t.shot("download-actions")
    check(app.alive(), "still running")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_page_requests(t):
    """What a page asks of the desktop is bounded: a click asking for a thousand windows starts a few
    browsers; the main window goes to web addresses only, mailto: opens the compose page."""
    t.desktop.install_fake_browser()
    t.desktop.start_standins("watcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    wid = app.window()

    t.click_link(app, wid, "flood-windows")
    t.wait_beacon(page="flood-windows")
    # The desktop starts browsers one by one: count once that has settled.
    settled = {"count": -1, "since": time.monotonic()}

    def steady():
        count = len(t.desktop.opened_urls())
        if count != settled["count"]:
            settled.update(count=count, since=time.monotonic())
        return time.monotonic() - settled["since"] > 3
    wait_until(steady, 120, "browser starts settled", interval=0.2)
    opened = t.desktop.opened_urls()
    check(1 <= len(opened) <= 20, "a few browsers, not a thousand: %d" % len(opened))
    check(all(u.startswith("https://%s/page?n=" % t.other_host) for u in opened), "opened: %r" % opened[:5])
    wait_until(lambda: "[ostrel] new windows asked for faster than a person opens them" in app.stderr(), 30,
               "the dropped windows are logged")
    check(app.stderr().count("[ostrel] new windows asked for faster") == 1, "one log line for the flood")
    # A person's next click, after the quiet spell above, still opens its window.
    before = len(opened)
    t.click_link(app, wid, "blank-other")
    wait_until(lambda: len(t.desktop.opened_urls()) == before + 1, 20, "a later window opens")

    # Addresses the engine cannot show: the mail page stays, each refusal is logged.
    for address, scheme in (("about:blank", "about:"), ("ftp://%s/file" % t.other_host, "ftp:"),
                            ("x-other-program:do-something", "x-other-program:")):
        t.service.push({"go": address})
        wait_until(lambda: "[ostrel] the main window does not go to %s addresses" % scheme in app.stderr(), 20,
                   "refused %s" % address)
        marker = "/__still-here-" + scheme.rstrip(":")
        t.service.push({"fetch": marker})
        wait_until(lambda: t.requests(t.service_host, marker), 20, "the mail page still runs after %s" % address)
    check(len(t.beacons(page="mail")) == 1, "the mail page was never replaced or reloaded")
    check(not t.requests(t.other_host), "nothing of the other site was loaded")

    # mailto: in the main window opens the service's compose page.
    def composes():
        return [r["path"] for r in t.requests(t.service_host) if r["path"].startswith("/mail/?")]
    t.service.push({"go": "mailto:carol@example.org?subject=Hi"})
    wait_until(composes, 20, "compose page loaded")
    check(composes() == ["/mail/?compose=mailto%3Acarol%40example.org%3Fsubject%3DHi"], "compose: %r" % composes())
    t.shot("page-requests")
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
    """Without a session bus the program still runs, without a tray; a second copy says one runs and ends."""
    no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(t.root, "no-bus")}
    app = t.start(env=no_bus)
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    check(app.viewable(wid) and app.alive(), "window shown without a session bus")
    t.click_bar_button(app, wid, CLOSE)
    wait_until(lambda: app.iconic(wid), 5, "the bar still works, and close minimises without a tray")
    check(app.alive(), "still running")

    loads = len(t.requests(t.service_host, "/mail"))
    second = t.start(name="second", env=no_bus)
    note = wait_until(lambda: (second.window_ids(True) or [None])[0], 20, "the second copy's message")
    nx, ny, nw, nh = second.geometry(note)
    check(nw < 1280 and nh < 800, "the second copy shows a message, not a main window: %r" % ((nw, nh),))
    check(len(t.requests(t.service_host, "/mail")) == loads, "the second copy loads nothing")
    run(["xdotool", "windowactivate", "--sync", note, "key", "Return"], t.desktop.env)
    check(second.wait_exit(10) == 0, "the second copy ends with 0 once told")
    check(app.alive(), "the first copy runs on")


def case_startup_failure(t):
    """A settings file that cannot be read is kept aside; a data folder that cannot be made stops the start
    with a dialog that says why."""
    os.makedirs(t.data_dir)
    with open(os.path.join(t.data_dir, "settings.json"), "wb") as f:
        f.write(b"\xff\xfe not utf-8")
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    check(t.file_text("settings.json") == DEFAULT_SETTINGS % t.service_host, "defaults written")
    with open(os.path.join(t.data_dir, "settings.json.bad"), "rb") as f:
        check(f.read() == b"\xff\xfe not utf-8", "the old bytes are kept beside it")
    check("[settings] settings.json unusable (" in app.stderr(), "one log line says so")
    app.proc.send_signal(signal.SIGTERM)
    check(app.wait_exit(30) == 0, "SIGTERM ends with status 0")

    blocked = os.path.join(t.root, "not-a-folder")
    with open(blocked, "w") as f:
        f.write("a file where the data folder belongs")
    app = t.start(name="blocked", env={"XDG_DATA_HOME": blocked})
    told_and_ended(t, app)

    # A first start on a read-only file system (a real one: the test runs as
    # the namespace's root, which file modes would not stop).
    read_only = os.path.join(t.root, "read-only")
    os.makedirs(read_only)
    mounted = "mount -t tmpfs -o ro tmpfs %s && exec %s" % (read_only, t.program)
    app = t.start(name="read-only", env={"XDG_DATA_HOME": read_only},
                  command=["unshare", "-m", "--", "/bin/sh", "-c", mounted])
    told_and_ended(t, app)
    check("Read-only file system" in app.stderr(), "the cause is the file system: %s" % app.stderr())


def told_and_ended(t, app):
    """A failed start shows its cause in a dialog, waits for the user, then ends with 101."""
    note = wait_until(lambda: (app.window_ids(True) or [None])[0], 30, "the start-up failure dialog")
    _x, _y, width, height = app.geometry(note)
    check(width < 1280 and height < 800, "a dialog, not the main window: %r" % ((width, height),))
    check(app.alive(), "the program waits while the dialog is up")
    check("[ostrel] fatal: " in app.stderr(), "the fatal line is written first: %s" % app.stderr())
    t.shot("startup-failure-dialog")
    run(["xdotool", "windowactivate", "--sync", note, "key", "Return"], t.desktop.env)
    check(app.wait_exit(30) == 101, "start-up failure ends with 101 once the dialog is closed")


def tiny_objects(size):
    """A JSON list of tiny objects of `size` bytes: the shape that made the old reader's cost grow with its square."""
    count = (size - 2) // 8
    text = "[" + ",".join(['{"n":1}'] * count) + "]"
    return (text + " " * (size - len(text))).encode()


def case_large_files(t):
    """A large cookie file is read after the window is up, in moments; files beyond any plausible size are kept
    aside unread, with one log line each."""
    t.desktop.start_standins("watcher")
    os.makedirs(t.data_dir)
    cookies = os.path.join(t.data_dir, "cookies.json")
    with open(cookies, "wb") as f:
        f.write(tiny_objects(4_000_000))
    app = t.start()
    # The old reader took minutes over this file, on the UI thread before the window existed.
    wid = app.window(30)
    check(app.viewable(wid), "the window is up")
    t.wait_beacon(page="mail", top="1")
    check(os.path.exists(cookies), "a file within the bound is read, not kept aside")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")

    oversized = tiny_objects(5_000_000)
    with open(cookies, "wb") as f:
        f.write(oversized)
    settings = os.path.join(t.data_dir, "settings.json")
    big_settings = ('{"opacity": 1.0, "padding": "%s"}' % ("x" * 2_000_000)).encode()
    with open(settings, "wb") as f:
        f.write(big_settings)
    app = t.start(name="oversized")
    wid = app.window(30)
    t.wait_beacon(page="mail", top="1", after=1)
    with open(cookies + ".bad", "rb") as f:
        check(f.read() == oversized, "the oversized cookie file is kept aside as it was")
    with open(settings + ".bad", "rb") as f:
        check(f.read() == big_settings, "the oversized settings file is kept aside as it was")
    check(t.file_text("settings.json") == DEFAULT_SETTINGS % t.service_host, "settings start from defaults")
    err = app.stderr()
    lines = [line for line in err.splitlines() if "cookies.json is larger than" in line]
    check(len(lines) == 1 and "kept aside as cookies.json.bad" in lines[0], "one log line: %s" % err)
    check(err.count("settings.json is larger than") == 1, "one settings log line: %s" % err)
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def saved_cookies(t):
    try:
        return {c["name"]: c["value"] for c in json.loads(t.file_text("cookies.json") or "[]")}
    except ValueError:
        return {}


def case_exit_signal(t):
    """SIGTERM right after sign-in saves the session first; a signal during restore loses nothing."""
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    wid = app.window()
    answered = len(t.beacons(page="signin-answered"))
    t.click_link(app, wid, "signin")
    # The signed-in page renews a token from a background request, which no page load announces.
    t.wait_beacon(page="signin", top="1")
    t.wait_beacon(page="signin-answered", after=answered)
    app.proc.send_signal(signal.SIGTERM)
    check(app.wait_exit(15) == 0, "SIGTERM ends with status 0 after saving")
    saved = saved_cookies(t)
    check(saved.get(fake_service.AUTH[1]) == "renewed", "the exit save wrote the renewed token: %r" % saved)

    # A signal while the saved cookies are being restored leaves the file as it was.
    before = t.file_text("cookies.json")
    app = t.start(name="restore")
    app.window()
    app.proc.send_signal(signal.SIGINT)
    check(app.wait_exit(15) == 0, "SIGINT ends with status 0")
    check(t.file_text("cookies.json") == before, "the saved sign-in survives a signal during restore")

    app = t.start(name="hangup")
    wait_until(lambda: "[cookies] restored persisted service cookies" in app.stderr(), 30, "restored")
    app.proc.send_signal(signal.SIGHUP)
    check(app.wait_exit(15) == 0, "SIGHUP ends with status 0")
    check(saved_cookies(t).get(fake_service.AUTH[1]) == "renewed", "still signed in after SIGHUP")


def put_signed_in_file(t, values=("token-0", "token-1")):
    """A plain cookie file of a signed-in session, as a start without a keyring writes it."""
    os.makedirs(t.data_dir, exist_ok=True)
    records = [{"url": "https://%s/" % t.domains[0], "name": name, "value": value, "domain": "." + t.domains[0],
                "path": "/", "secure": True, "httpOnly": True, "expirationDate": int(time.time()) + 86400,
                "sameSite": "lax"} for name, value in zip(fake_service.AUTH, values)]
    with open(os.path.join(t.data_dir, "cookies.json"), "w") as f:
        json.dump(records, f, indent=2)


def case_oversized_cookie(t):
    """A cookie of a megabyte set by the page's script is not saved, said once, and not sent after a restart."""
    put_signed_in_file(t)
    app = t.start()
    t.wait_beacon(page="mail-signed-in", top="1")
    # From here on the service refuses every request of this page, as it would.
    t.service.push({"cookies": ["small=1; path=/; max-age=86400; secure",
                                "huge=" + "x" * (1 << 20) + "; path=/; max-age=86400; secure"]})
    wait_until(lambda: "small" in saved_cookies(t), 15, "the page's cookies saved")
    check("huge" not in saved_cookies(t), "the oversized cookie is not in the file: %r" % list(saved_cookies(t)))
    app.proc.send_signal(signal.SIGTERM)  # one more save on the way out
    check(app.wait_exit(15) == 0, "SIGTERM ends with status 0")
    line = "[cookies] not saved: the cookie \"huge\" has 1048580 bytes"
    check(app.stderr().count(line) == 1, "said once over two saves: %r" % app.stderr().count(line))

    seen = len(t.requests(t.service_host))
    app = t.start(name="restart")
    wait_until(lambda: len(t.requests(t.service_host)) > seen, 60, "service loaded after restart")
    first = t.requests(t.service_host)[seen]
    check(all(name in first["cookies"] for name in fake_service.AUTH), "still signed in: %r" % first["cookies"].keys())
    check("huge" not in first["cookies"], "the restarted program does not send the oversized cookie")
    app.proc.send_signal(signal.SIGTERM)
    check(app.wait_exit(15) == 0, "SIGTERM ends with status 0")


def case_disk_full(t):
    """The data folder's disk fills up: the failing save is logged once, then once when it works again."""
    put_signed_in_file(t)
    if not shutil.which("nsenter"):
        raise Skip("no nsenter")
    # The program in a mount namespace of its own, where its data folder is a
    # small disk of its own that the test fills and empties.
    folder = t.data_dir
    seed = folder + ".seed"
    app = t.start(command=["unshare", "-m", "sh", "-c",
                           'cp -a "$0" "$1" && mount -t tmpfs -o size=64m,mode=0700 tmpfs "$0" && cp -a "$1/." "$0/" '
                           '&& shift && exec "$@"', folder, seed, t.program])
    t.wait_beacon(page="mail-signed-in", top="1")
    wid = app.window()
    inside = "/proc/%d/root%s" % (app.proc.pid, folder)

    def saved():
        try:
            with open(os.path.join(inside, "cookies.json")) as f:
                return {c["name"]: c["value"] for c in json.load(f)}
        except (OSError, ValueError):
            return {}

    def failures():
        return [line for line in app.stderr().splitlines() if "No space left on device" in line]
    # Filled to the last byte (the writer fails once the disk is full).
    subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(inside, "filler"), "bs=64k"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t.service.push({"fetch": "/__renew?value=renewed-full"})
    # Answered before the first reload: a page that took the command and was
    # then replaced would never send it, and nothing would change to save.
    wait_until(lambda: "renewed-full" in t.service.renewals, 15, "the page's renewal was answered")
    # Every reload of a service page tries to save the changed set again.
    for count in range(2, 5):
        t.click_bar_button(app, wid, REFRESH)
        wait_until(lambda: len(t.beacons(page="mail-signed-in", top="1")) >= count, 15, "reload %d" % count)
    wait_until(failures, 15, "the failing save is logged")
    time.sleep(6)  # a periodic save too, which must stay silent
    check(len(failures()) == 1, "logged once over several failing saves: %r" % failures())
    check(saved().get(fake_service.AUTH[1]) == "token-1", "the file is as it was: %r" % saved())

    os.remove(os.path.join(inside, "filler"))
    cleared = "[cookies] saving the session works again"
    wait_until(lambda: cleared in app.stderr(), 15, "said once it works again")
    wait_until(lambda: saved().get(fake_service.AUTH[1]) == "renewed-full", 15, "the changed set is saved")
    check(app.stderr().count(cleared) == 1, "said once")
    check(len(failures()) == 1, "no more failures: %r" % failures())
    app.proc.send_signal(signal.SIGTERM)
    check(app.wait_exit(15) == 0, "SIGTERM ends with status 0")


def case_session_end(t):
    """The desktop session ends: the session is saved before the program answers, then it exits."""
    t.desktop.start_standins("session-manager")
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    wid = app.window()
    wait_until(lambda: [r for r in t.desktop.records("session.jsonl") if r.get("registered") == t.options.identifier], 15,
               "registered with the session manager")
    answered = len(t.beacons(page="signin-answered"))
    t.click_link(app, wid, "signin")
    t.wait_beacon(page="signin", top="1")
    t.wait_beacon(page="signin-answered", after=answered)
    t.desktop.bus.call_sync("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
                            "Logout", GLib.Variant("(u)", (1,)), None, Gio.DBusCallFlags.NONE, 5000, None)
    check(app.wait_exit(20) == 0, "the end of the session ends the program with status 0")
    ours = [r["path"] for r in t.desktop.records("session.jsonl") if r.get("registered") == t.options.identifier]
    check(len(ours) == 1, "registered once: %r" % ours)
    responses = [r for r in t.desktop.records("session.jsonl") if r.get("path") == ours[0] and "response" in r]
    check([(r["phase"], r["response"]) for r in responses] == [("query", True), ("end", True)],
          "answered both phases: %r" % responses)
    saved = saved_cookies(t)
    check(saved.get(fake_service.AUTH[1]) == "renewed", "the renewed token was saved: %r" % saved)
    written = os.stat(os.path.join(t.data_dir, "cookies.json")).st_mtime_ns // 1000
    check(written <= responses[-1]["time"], "saved before answering EndSession")


def case_sealed(t):
    """With the user's keyring the cookie file is sealed at rest and still restores the session."""
    t.desktop.start_keyring()
    t.desktop.start_standins("watcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    wid = app.window()
    t.click_link(app, wid, "signin")
    t.wait_beacon(page="signin", top="1")
    wait_until(lambda: (t.file_text_bytes("cookies.json") or b"").startswith(b"OSTREL-SEALED-1:"), 15,
               "sealed cookie file, got %r" % (t.file_text_bytes("cookies.json") or b"")[:40])
    sealed = t.file_text_bytes("cookies.json")
    check(b"token-" not in sealed and b"renewed" not in sealed, "no token in the clear")
    check("no Secret Service" not in app.stderr(), "sealed without falling back")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")

    seen = len(t.requests(t.service_host))
    app = t.start(name="restart")
    wait_until(lambda: len(t.requests(t.service_host)) > seen, 60, "service loaded after restart")
    first = t.requests(t.service_host)[seen]
    check(all(name in first["cookies"] for name in fake_service.AUTH),
          "first request after restart is signed in: %r" % first)
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_keyring_locked(t):
    """A keyring locked at start: the sealed file is kept, nothing is written plain, the session comes back once
    the keyring opens, and a sign-in made while it was locked ends up sealed."""
    t.desktop.start_keyring()
    t.desktop.start_standins("watcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    t.click_link(app, app.window(), "signin")
    wait_until(lambda: (t.file_text_bytes("cookies.json") or b"").startswith(b"OSTREL-SEALED-1:"), 15, "sealed file")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")
    sealed = t.file_text_bytes("cookies.json")

    def only_the_sealed_file(expected):
        names = sorted(n for n in os.listdir(t.data_dir) if n.startswith("cookies"))
        check(names == ["cookies.json"], "no file beside the cookie file: %r" % names)
        check(t.file_text_bytes("cookies.json") == expected, "the sealed file is kept exactly as it was")

    def touched(expected):
        return t.file_text_bytes("cookies.json") != expected or os.path.exists(os.path.join(t.data_dir, "cookies.json.bad"))
    held = "[cookies] the keyring is locked: the session is saved once it opens"

    # Started before the keyring opens. A cookie the service sets makes the program save.
    t.desktop.lock_keyring()
    check(t.desktop.keyring_locked(), "the keyring is locked")
    seen = len(t.requests(t.service_host))
    loads = len(t.beacons(page="mail", top="1"))
    app = t.start(name="locked")
    t.wait_beacon(after=loads, page="mail", top="1")
    first = t.requests(t.service_host)[seen]
    check(not any(name in first["cookies"] for name in fake_service.AUTH), "nothing restored while locked")
    t.service.push({"cookies": ["lang=en; path=/; max-age=86400; secure"]})
    wait_until(lambda: held in app.stderr() or touched(sealed), 20, "a save of the service's cookie")
    only_the_sealed_file(sealed)
    check("the keyring is locked: the saved session is restored once it opens" in app.stderr(), "said why")
    check(t.desktop.keyring_locked(), "the program did not open the keyring itself")

    # The keyring opens: the saved session is restored and the mail loaded with it.
    mails = len(t.requests(t.service_host, "/mail"))
    t.desktop.unlock_keyring()
    wait_until(lambda: "[cookies] restored persisted service cookies" in app.stderr(), 60, "restored after unlock")
    wait_until(lambda: any(all(name in r["cookies"] for name in fake_service.AUTH)
                           for r in t.requests(t.service_host, "/mail")[mails:]), 20, "signed-in mail loaded")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")
    sealed = t.file_text_bytes("cookies.json")
    check(sealed.startswith(b"OSTREL-SEALED-1:"), "still sealed")

    # Locked again; this time the user signs in before the keyring opens.
    t.desktop.lock_keyring()
    loads = len(t.beacons(page="mail", top="1"))
    signins = len(t.beacons(page="signin", top="1"))
    signed_in_loads = len(t.beacons(page="mail-signed-in", top="1"))
    app = t.start(name="signin-while-locked")
    t.wait_beacon(after=loads, page="mail", top="1")
    wid = app.window()
    t.click_link(app, wid, "signin")
    t.wait_beacon(after=signins, page="signin", top="1")
    t.click_bar_button(app, wid, REFRESH)
    t.wait_beacon(after=signed_in_loads, page="mail-signed-in", top="1")
    t.service.push({"fetch": "/__renew?value=made-while-locked"})
    wait_until(lambda: held in app.stderr() or touched(sealed), 20, "a save of the sign-in")
    time.sleep(6)  # a periodic save, which must still write nothing
    only_the_sealed_file(sealed)
    t.desktop.unlock_keyring()
    wait_until(lambda: t.file_text_bytes("cookies.json") != sealed, 60, "the sign-in saved once the keyring opened")
    now = t.file_text_bytes("cookies.json")
    check(now.startswith(b"OSTREL-SEALED-1:") and b"made-while-locked" not in now, "saved sealed")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")

    seen = len(t.requests(t.service_host))
    app = t.start(name="after")
    wait_until(lambda: len(t.requests(t.service_host)) > seen, 60, "service loaded after restart")
    first = t.requests(t.service_host)[seen]
    check(first["cookies"].get(fake_service.AUTH[1]) == "made-while-locked",
          "the sign-in made while locked is the one restored: %r" % first["cookies"])
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_packaged(t):
    """The program from its Debian package, started through its desktop entry."""
    debs = [n for n in os.listdir(t.options.package_dir) if n.startswith("ostrel-mail_") and n.endswith(".deb")]
    check(len(debs) == 1, "one package in %s: %r" % (t.options.package_dir, debs))
    root = os.path.join(t.root, "packaged")
    check(run(["dpkg", "-x", os.path.join(t.options.package_dir, debs[0]), root], t.desktop.env).returncode == 0,
          "dpkg -x")
    t.program = os.path.join(root, "usr", "bin", "ostrel-mail")
    share = os.path.join(root, "usr", "share")
    desktop_id = t.options.identifier + ".desktop"
    with open(os.path.join(share, "applications", desktop_id)) as f:
        entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
    # A package without the self-updater promises no releases of its own, in any of its texts.
    description = run(["dpkg-deb", "-f", os.path.join(t.options.package_dir, debs[0]), "Description"],
                      t.desktop.env).stdout
    with open(os.path.join(share, "metainfo", t.options.identifier + ".metainfo.xml"), encoding="utf-8") as f:
        metainfo = f.read()
    with gzip.open(os.path.join(share, "man", "man1", "ostrel-mail.1.gz"), "rt") as f:
        manual = f.read()
    for name, text in (("description", description), ("metainfo", metainfo), ("manual", manual)):
        check("Downloads folder" in text and "new releases" not in text, "the package's %s: %r" % (name, text[:600]))

    # --version, --help and a bad option are answered without a display or bus.
    bare = {"PATH": t.desktop.env["PATH"], "HOME": t.desktop.env["HOME"], "LANG": "C.UTF-8"}
    version = run([t.program, "--version"], bare)
    check((version.returncode, version.stdout) == (0, "Ostrel Mail 2.0.7\n"), "--version: %r" % (version,))
    usage = run([t.program, "--help"], bare)
    check(usage.returncode == 0 and "--start-minimised" in usage.stdout and "mailto:" in usage.stdout,
          "--help: %r" % (usage,))
    # The package's catalogs, read by the program from where the package put them.
    translated = run([t.program, "--help"], dict(bare, LANG="zh_CN.UTF-8", LOCPATH=make_locales(t, "zh_CN.UTF-8")))
    check(translated.returncode == 0 and translated.stdout.startswith("用法：ostrel-mail "),
          "--help in Chinese: %r" % (translated,))
    wrong = run([t.program, "--frobnicate"], t.desktop.env)
    check(wrong.returncode == 2 and wrong.stderr.count("\n") == 1 and "--frobnicate" in wrong.stderr,
          "unknown option: %r" % (wrong,))
    check(not run(["xdotool", "search", "--name", "^Ostrel Mail$"], t.desktop.env).stdout.strip(),
          "an unknown option starts nothing")

    # The desktop finds the entry in the unpacked root and makes it the mail program.
    env = dict(t.desktop.env, XDG_DATA_DIRS=share + ":/usr/share",
               PATH=os.path.join(root, "usr", "bin") + ":" + t.desktop.env["PATH"])
    t.desktop.env = env
    chosen = run(["gio", "mime", "x-scheme-handler/mailto", desktop_id], env)
    check(chosen.returncode == 0, "gio mime: %r" % (chosen,))
    check(desktop_id in run(["gio", "mime", "x-scheme-handler/mailto"], env).stdout, "registered for mailto")
    t.desktop.start_standins("watcher")
    launched_log = os.path.join(t.root, "launched.stderr")
    with open(launched_log, "w") as log:
        opened = subprocess.run(["gio", "open", "mailto:someone@" + t.domains[0] + "?subject=Hi"], env=env,
                                stdout=subprocess.DEVNULL, stderr=log, cwd=t.root)
    check(opened.returncode == 0, "gio open mailto: %d" % opened.returncode)

    # A mailto: link opens the compose page first.
    t.wait_beacon(page="compose", top="1", bar="1")
    wid = wait_until(lambda: run(["xdotool", "search", "--onlyvisible", "--name", "^Ostrel Mail$"], env).stdout.split(),
                     20, "window of the launched program")[0]
    pid = int(run(["xdotool", "getwindowpid", wid], env).stdout)
    t.programs.append(Launched(pid))
    check(os.readlink("/proc/%d/exe" % pid) == os.path.realpath(t.program), "the packaged program runs")
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        argv = f.read().split(b"\0")
    check(argv[1] == ("mailto:someone@%s?subject=Hi" % t.domains[0]).encode(), "started with the URL: %r" % argv)
    wm_class = run(["xprop", "-id", wid, "WM_CLASS"], env).stdout
    check(wm_class.strip() == 'WM_CLASS(STRING) = "%s", "%s"' % (entry["StartupWMClass"], entry["StartupWMClass"]),
          "the window's class is the entry's StartupWMClass: %r" % wm_class)
    with open(launched_log, errors="replace") as f:
        log_text = f.read()
    check("[ostrel] this build has placeholder hosts (" in log_text, "placeholder hosts are logged: %r" % log_text)

    # The distribution updates the package: no check, nothing to click.
    tray = TrayDriver(t)
    labels = [props.get("label") for _i, props in tray.menu()[1]]
    check("Quit" in labels and "Check for Updates" not in labels, "no update item in the package: %r" % labels)
    check(tray.prop("Id") == t.options.identifier, "the panel knows the item by the application: %r" % tray.prop("Id"))

    # Launch at login names the program where the package put it.
    tray.click("Start Minimised")
    autostart = os.path.join(env["XDG_CONFIG_HOME"], "autostart", desktop_id)
    wait_until(lambda: os.path.exists(autostart), 5, "autostart entry written")
    with open(autostart) as f:
        lines = f.read().splitlines()
    check("Exec=" + os.path.realpath(t.program) in lines, "autostart runs the packaged program: %r" % lines)
    tray.click("Start Minimised")
    wait_until(lambda: not os.path.exists(autostart), 5, "autostart entry removed")

    # A second launch from the desktop hands over and leaves one window.
    close_by_window_manager(env, wid, lambda: "IsViewable" not in run(["xwininfo", "-id", wid], env).stdout,
                            "closed to the tray")
    check(subprocess.run(["gio", "launch", os.path.join(share, "applications", desktop_id)], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0, "gio launch")
    wait_until(lambda: "IsViewable" in run(["xwininfo", "-id", wid], env).stdout, 10, "second launch shows the window")
    time.sleep(1)
    check(run(["xdotool", "search", "--onlyvisible", "--name", "^Ostrel Mail$"], env).stdout.split() == [wid],
          "one window")
    tray.click("Quit")
    wait_until(lambda: not os.path.exists("/proc/%d" % pid), 15, "quit ends the program")
    t.shot("packaged")
    # A self-updating build's first check has long failed by now (no update
    # server here) and said so; the package never looked.
    with open(launched_log, errors="replace") as f:
        log_text = f.read()
    check("[updater]" not in log_text, "the package has no updater: %r" % log_text)


def badge_pixels(pixmap):
    """Pixels of the largest icon's lower right quarter that are the badge's red (ARGB rows)."""
    width, height, data = max(pixmap, key=lambda entry: entry[0])
    data = bytes(data)
    red = 0
    for y in range(height // 2, height):
        for x in range(width // 2, width):
            a, r, g, b = data[(y * width + x) * 4:(y * width + x) * 4 + 4]
            if a > 200 and r > 180 and g < 80 and b < 80:
                red += 1
    return red


def case_unread(t):
    """The page title's unread count on the tray icon, its tooltip and the dock; a busy page."""
    t.desktop.start_standins("watcher", "launcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    app.window()
    tray = TrayDriver(t)
    plain = tray.prop("IconPixmap")
    check(badge_pixels(plain) == 0, "the plain icon has no badge")
    uri = "application://%s.desktop" % t.options.identifier

    def launcher():
        updates = [r["args"] for r in t.desktop.records("launcher.jsonl")]
        return updates[-1] if updates else None

    t.service.push({"title": "Inbox (3) - Mail"})
    wait_until(lambda: tray.prop("ToolTip")[3] == "3 unread", 10, "tooltip says 3 unread: %r" % (tray.prop("ToolTip")[2:],))
    check(tray.prop("ToolTip")[2] == "Ostrel Mail", "tooltip title stays the program's name")
    check(badge_pixels(tray.prop("IconPixmap")) > 20, "badge drawn into the icon")
    wid = app.window()
    wait_until(lambda: app.xprop(wid, "WM_NAME").rstrip().endswith(' = "Ostrel Mail (3)"'), 20,
               "the window title carries the count: %r" % app.xprop(wid, "WM_NAME"))
    wait_until(lambda: launcher() == [uri, {"count": 3, "count-visible": True}], 5,
               "launcher entry count 3: %r" % (launcher(),))

    # A busy page: hundreds of title changes reach the desktop as a few.
    icon_signals = len([r for r in t.desktop.records("tray-signals.jsonl") if r["signal"] == "NewIcon"])
    launcher_signals = len(t.desktop.records("launcher.jsonl"))
    t.service.push({"flood": {"count": 400, "final": "Inbox (42) - Mail"}})
    t.wait_beacon(page="flood-done", changes="400")
    wait_until(lambda: tray.prop("ToolTip")[3] == "42 unread", 5, "tooltip follows the last title")
    wait_until(lambda: launcher() == [uri, {"count": 42, "count-visible": True}], 5, "launcher entry count 42")
    time.sleep(1)
    icons = len([r for r in t.desktop.records("tray-signals.jsonl") if r["signal"] == "NewIcon"]) - icon_signals
    updates = len(t.desktop.records("launcher.jsonl")) - launcher_signals
    print("busy page: 400 title changes -> %d icon updates, %d launcher updates" % (icons, updates))
    check(1 <= updates <= 20 and icons <= 20, "throttled: %d icon and %d launcher updates" % (icons, updates))

    # A huge count is capped; the badge reads 99+.
    t.service.push({"title": "Inbox (99999999999999999999999) - Mail"})
    wait_until(lambda: tray.prop("ToolTip")[3] == "999999 unread", 5, "huge count capped")
    # No number: cleared everywhere.
    t.service.push({"title": "Inbox (-5) - Mail"})
    wait_until(lambda: tray.prop("ToolTip")[3] == "", 5, "tooltip cleared")
    wait_until(lambda: app.xprop(wid, "WM_NAME").rstrip().endswith(' = "Ostrel Mail"'), 20,
               "the title without a count: %r" % app.xprop(wid, "WM_NAME"))
    wait_until(lambda: tray.prop("IconPixmap") == plain, 5, "the icon is plain again")
    wait_until(lambda: launcher() == [uri, {"count": 0, "count-visible": False}], 5, "launcher entry cleared")
    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_notifications(t):
    """The service's web notifications on the desktop; clicks reach the page; foreign and flooding ones do not."""
    t.desktop.start_standins("watcher", "notifications")
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    wid = app.window()
    tray = TrayDriver(t)

    def notes():
        return [r for r in t.desktop.records("notifications.jsonl") if "summary" in r]

    # Granted at start, without a prompt.
    t.service.push({"permission": True})
    t.wait_beacon(page="permission")
    check(t.beacons(page="permission")[-1].get("state") == "granted",
          "the service may notify: %r" % t.beacons(page="permission"))

    t.click_bar_button(app, wid, CLOSE)
    wait_until(lambda: not app.viewable(wid), 5, "hidden by the bar's close")
    t.service.push({"notify": {"title": "New mail", "body": "From <b>Alice</b>"}})
    wait_until(lambda: notes(), 10, "notification shown")
    note = notes()[0]
    check(note["app"] == "Ostrel Mail" and note["summary"] == "New mail", "notification: %r" % note)
    check(note["body"] == "From &lt;b&gt;Alice&lt;/b&gt;", "the page's text is shown as text: %r" % note["body"])
    check(note["desktop-entry"] == t.options.identifier, "desktop-entry hint: %r" % note)
    # The hint's name follows the version of the service's protocol.
    check({"image-data", "image_data", "icon_data"} & set(note["hints"]),
          "the program's icon goes with it: %r" % note["hints"])
    check("default" in note["actions"], "a click is an action: %r" % note["actions"])

    t.desktop.bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                            "org.ostrel.TestNotifications", "Invoke", GLib.Variant("(us)", (note["id"], "default")),
                            None, Gio.DBusCallFlags.NONE, 5000, None)
    wait_until(lambda: app.viewable(wid), 5, "a click shows the window")
    t.wait_beacon(page="notify-click", title="New mail", timeout=10)
    t.wait_beacon(page="notify-close", title="New mail", timeout=10)

    # Another site inside the service's page may neither ask nor show.
    t.service.push({"frame": "https://%s/notify-frame" % t.other_host})
    t.wait_beacon(page="foreign-permission", timeout=15)
    check(t.beacons(page="foreign-permission")[-1].get("state") == "denied",
          "foreign origin denied: %r" % t.beacons(page="foreign-permission"))

    # No title and a 1 MB body: the program's name and a cut body.
    t.service.push({"notify": {"title": "", "repeat": 1 << 20}})
    wait_until(lambda: len(notes()) >= 2, 10, "second notification")
    second = notes()[1]
    check(second["summary"] == "Ostrel Mail" and 0 < len(second["body"].encode()) <= 1003,
          "empty title and huge body: %r, %d bytes" % (second["summary"], len(second["body"])))

    # A flood: one more on its own, then one bubble that changes.
    t.service.push({"notify_flood": 200})
    wait_until(lambda: any(n["replaces"] for n in notes()[2:]), 20, "the flood's bubble changes: %r" % notes()[2:])
    time.sleep(1)  # and nothing more follows
    flood = notes()[2:]
    print("flood: 200 page notifications -> %d desktop calls" % len(flood))
    check(1 <= len(flood) <= 6, "flood rate-limited: %d calls" % len(flood))
    check(any(n["replaces"] for n in flood), "flood coalesced into one bubble: %r" % flood)
    check(not [n for n in notes() if n["summary"] == "Foreign"], "nothing shown from a foreign origin")
    check(app.alive(), "still running")
    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_mailto(t):
    """A mailto: link at the first launch and handed over by a second one opens the compose page."""
    t.desktop.start_standins("watcher")

    def composes():
        return [r["path"] for r in t.requests(t.service_host) if r["path"].startswith("/mail/?")]

    # Even a start that would stay hidden shows the link's compose page.
    app = t.start("--start-minimised", "mailto:alice@example.org?subject=Hello%20there")
    wait_until(composes, 30, "compose page loaded at the first launch")
    check(composes() == ["/mail/?compose=mailto%3Aalice%40example.org%3Fsubject%3DHello%2520there"],
          "compose address: %r" % composes())
    check(not t.requests(t.service_host, "/mail"), "the link's compose page is the first page loaded")
    wid = app.window()

    second = t.start("mailto:bob@example.org", name="second")
    check(second.wait_exit(20) == 0, "second launch hands over and ends with 0")
    wait_until(lambda: len(composes()) == 2, 10, "compose page for the second launch's link")
    check(composes()[1] == "/mail/?compose=mailto%3Abob%40example.org", "second compose: %r" % composes())
    check(app.viewable(wid), "the window is shown")

    # A link that would smuggle in a header is ignored, with a log line.
    third = t.start("mailto:bob@example.org%0ABcc:eve@example.org", name="third")
    check(third.wait_exit(20) == 0, "third launch hands over and ends with 0")
    wait_until(lambda: "[ostrel] ignored mailto" in app.stderr(), 10, "ignored link logged")
    time.sleep(1)
    check(len(composes()) == 2, "no compose page for a malformed link: %r" % composes())
    check("eve@" not in app.stderr(), "the log line does not repeat the link")


def press(t, wid, *keys):
    """Keys as the user types them into the focused window."""
    run(["xdotool", "windowactivate", "--sync", wid, "key", "--clearmodifiers"] + list(keys), t.desktop.env)


def case_find(t):
    """Ctrl+F opens the find bar; typing finds, Enter and F3 step on, Shift+F3 back; Escape gives the page its keys."""
    t.desktop.start_standins("watcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    t.service.push({"go": "/find"})
    t.wait_beacon(page="find", top="1", bar="1")

    def current():
        marks = [b for b in t.beacons(page="find") if "sel" in b]
        return (marks[-1]["sel"], int(marks[-1]["para"])) if marks else None

    def at(expected, what):
        wait_until(lambda: current() == expected, 10, "%s: %r, now %r" % (what, expected, current()))
    press(t, wid, "ctrl+f")
    run(["xdotool", "type", "--delay", "40", "apple"], t.desktop.env)
    at(("apple", 0), "typing finds the first match")
    check(not t.beacons(page="find", key="a"), "the typed text went to the bar, not the page")
    t.shot("find")
    press(t, wid, "Return")
    at(("APPLE", 2), "Enter: the next match, in any case")
    press(t, wid, "F3")
    at(("apple", 3), "F3: the next")
    press(t, wid, "F3")
    at(("apple", 0), "F3 wraps around")
    press(t, wid, "shift+F3")
    at(("apple", 3), "Shift+F3: the previous")
    press(t, wid, "Escape")
    press(t, wid, "x")
    t.wait_beacon(page="find", key="x", timeout=10)
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def red_marks(t, app, wid):
    """Pixels of the window in a spelling mark's red (the page itself has none)."""
    x, y, w, h = app.geometry(wid)
    data = subprocess.run(["import", "-display", t.desktop.display, "-window", "root", "-crop",
                           "%dx%d+%d+%d" % (w, h - BAR_HEIGHT, x, y + BAR_HEIGHT), "-depth", "8", "rgb:-"],
                          env=t.desktop.env, capture_output=True).stdout
    return sum(1 for i in range(0, len(data) - 2, 3)
               if data[i] > 180 and data[i + 1] < 90 and data[i + 2] < 90)


def spelling_menu(tray):
    """The tray's spelling submenu: (label, checked) of each entry."""
    _path, items = tray.menu()
    for item_id, props in items:
        if props.get("children-display") == "submenu":
            # Labels double "_", which would mark a mnemonic.
            return props.get("label"), [(p.get("label", "-").replace("__", "_"), p.get("toggle-state") == 1)
                                        for _i, p in tray.children(item_id)]
    return None, []


def case_spelling(t):
    """LANGUAGE=de under the C locale: German is checked with the German dictionary, a misspelt word is marked
    on screen, a correct one is not; the tray offers the installed dictionaries and keeps the user's choice."""
    installed = os.listdir("/usr/share/hunspell") if os.path.isdir("/usr/share/hunspell") else []
    if "de_DE.dic" not in installed:
        raise Skip("no German dictionary (hunspell-de-de; scripts/install-deps.sh installs it)")
    t.desktop.start_standins("watcher")
    app = t.start(env={"LANG": "C.UTF-8", "LANGUAGE": "de"})
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    t.service.push({"go": "/spelling"})
    t.wait_beacon(page="spelling", top="1", bar="1")
    x, y, _w, _h = app.geometry(wid)
    t.click_at(x + 300, y + BAR_HEIGHT + 100)
    t.wait_beacon(page="spelling", focus="1", timeout=10)
    check(red_marks(t, app, wid) == 0, "red on the page before anything is typed")
    # Correct German first, none of it English: nothing marked once the words are ended. Letters of the
    # keyboard map only: xdotool types any other by remapping a key just before, and a loaded program can
    # read the key before the new map and drop the letter.
    run(["xdotool", "type", "--delay", "30", "Das Haus ist alt "], t.desktop.env)
    t.wait_beacon(page="spelling", typed="Das Haus ist alt ", timeout=30)
    time.sleep(1)  # a mark would come with the next frame; none must come
    check(red_marks(t, app, wid) == 0, "a correct German sentence is marked (%d red pixels)" % red_marks(t, app, wid))
    run(["xdotool", "type", "--delay", "30", "Fehlerr "], t.desktop.env)
    wait_until(lambda: red_marks(t, app, wid) > 20, 10,
               "the misspelt word is marked: %d red pixels" % red_marks(t, app, wid))
    t.shot("spelling")

    tray = TrayDriver(t)
    label, entries = spelling_menu(tray)
    check(label == "Rechtschreibung", "the spelling submenu in German: %r" % label)
    names = [n for n, _c in entries[:-2]]
    check(names == sorted(n[:-len(".dic")] for n in installed if n.endswith(".dic")) and entries[-2][0] == "-",
          "the installed dictionaries are offered: %r" % entries)
    check(dict(entries).get("de_DE") and not dict(entries).get("en_US"), "German is the one checked: %r" % entries)
    check(entries[-1] == ("Sprachen der Arbeitsumgebung", True), "the desktop's languages apply: %r" % entries)
    tray.click("en__US", submenu="Rechtschreibung")
    wait_until(lambda: json.loads(t.file_text("settings.json") or "{}").get("spellCheckingLanguages")
               == ["de_DE", "en_US"], 10, "the choice saved: %r" % t.file_text("settings.json"))
    wait_until(lambda: dict(spelling_menu(tray)[1]).get("en_US"), 10, "English checked too")
    check(not dict(spelling_menu(tray)[1]).get("Sprachen der Arbeitsumgebung"), "no longer the desktop's")
    tray.click("Beenden")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_foreign_site(t):
    """A foreign site names itself on the bar; "Open in browser" and "Back to mail" work; Alt+Left/Right and the
    mouse's back button go through the history."""
    t.desktop.install_fake_browser()
    t.desktop.start_standins("watcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    mail_loads = lambda: len(t.beacons(page="mail", top="1"))  # noqa: E731
    away = "https://%s/away" % t.other_host
    t.service.push({"go": away})

    def site():
        reports = t.beacons(page="site")
        return reports[-1] if reports else {}
    wait_until(lambda: site().get("host") == t.other_host and site().get("back"), 20,
               "the bar names %s: %r" % (t.other_host, site()))
    t.shot("foreign-site")
    x, y, _w, _h = app.geometry(wid)

    def click(spot, action):
        # As a user does: onto the link, and press once it shows it is under the pointer.
        px, py = (int(v) for v in spot.split(","))
        hovers = len(t.beacons(page="site-hover", action=action))
        run(["xdotool", "mousemove", "--sync", str(x + px), str(y + py)], t.desktop.env)
        t.wait_beacon(page="site-hover", action=action, after=hovers, timeout=10)
        run(["xdotool", "click", "1"], t.desktop.env)
    click(site()["browser"], "open-in-browser")
    wait_until(lambda: away in t.desktop.opened_urls(), 10, "opened in the browser: %r" % t.desktop.opened_urls())
    check(app.viewable(wid), "the window stays")
    loads = mail_loads()
    time.sleep(0.3)  # the bar ignores presses within 250 ms of the last one
    click(site()["back"], "back-to-mail")
    wait_until(lambda: mail_loads() > loads, 20, "back to mail")

    # History: back to the other site, forward to the mail, back again with the mouse.
    aways = len(t.beacons(page="away"))
    press(t, wid, "alt+Left")
    wait_until(lambda: len(t.beacons(page="away")) > aways, 20, "Alt+Left goes back")
    loads = mail_loads()
    press(t, wid, "alt+Right")
    wait_until(lambda: mail_loads() > loads, 20, "Alt+Right goes forward")
    aways = len(t.beacons(page="away"))
    run(["xdotool", "mousemove", "--sync", str(x + 640), str(y + 400), "click", "8"], t.desktop.env)
    wait_until(lambda: len(t.beacons(page="away")) > aways, 20, "the mouse's back button goes back")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def zoom_levels(t):
    """The page's zoom as it reported it: its viewport at 100 % over its viewport now."""
    reports = sorted(t.beacons(page="comfort", kind="zoom"), key=lambda r: float(r["at"]))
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


def web_processes(pid):
    """The web content processes below the program, at any depth."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        try:
            with open("/proc/%d/task/%d/children" % (parent, parent)) as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            continue
        for child in children:
            todo.append(child)
            try:
                with open("/proc/%d/comm" % child) as f:
                    if f.read().startswith("WebKitWebProces"):
                        found.append(child)
            except OSError:
                pass
    return found


def case_crash_reload(t):
    """A killed web content process is replaced and the start address loaded again, without a loop."""
    app = t.start()
    t.wait_beacon(page="mail", top="1")
    app.window()
    for attempt in range(1, 3):
        loads = len(t.requests(t.service_host, "/mail"))
        victims = wait_until(lambda: web_processes(app.proc.pid), 10, "a web content process")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: len(t.requests(t.service_host, "/mail")) > loads, 20, "reload %d after the crash" % attempt)
        t.wait_beacon(page="mail", top="1", after=attempt)
    check("[ostrel] web content process ended (crashed); reloading in 1000 ms" in app.stderr(), "first reload logged")
    check("[ostrel] web content process ended (crashed); reloading in 5000 ms" in app.stderr(), "second waits longer")
    check(app.alive(), "still running")
    app.proc.send_signal(signal.SIGTERM)
    check(app.wait_exit(15) == 0, "SIGTERM ends with status 0")


def process_variable(pid, name):
    """A variable of a running process's environment, None when it has none of that name."""
    with open("/proc/%d/environ" % pid, "rb") as f:
        for entry in f.read().split(b"\0"):
            key, _, value = entry.partition(b"=")
            if key.decode(errors="replace") == name:
                return value.decode(errors="replace")
    return None


def case_engine_choice(t):
    """Drawn in software, the web view's DMA-BUF renderer is off in the engine's processes; a user's setting is kept."""
    variable = "WEBKIT_DISABLE_DMABUF_RENDERER"
    check(variable not in t.desktop.env, "the desktop leaves %s unset" % variable)
    # Xvfb offers no direct rendering: whatever the machine's GPU, the page is drawn in software.
    for name, env, value, said in (("software", {}, "1", "DMA-BUF renderer off ("),
                                   ("user", {variable: "0"}, "0", "DMA-BUF renderer as set (the user's setting)")):
        loads = len(t.beacons(page="mail", top="1"))
        app = t.start(name=name, env=env)
        t.wait_beacon(page="mail", top="1", after=loads)
        lines = [line for line in app.stderr().splitlines() if line.startswith("[ostrel] engine: ")]
        check(len(lines) == 1 and said in lines[0], "%s: one engine line naming the renderer: %r" % (name, lines))
        processes = wait_until(lambda: web_processes(app.proc.pid), 10, "a web content process")
        seen = [process_variable(pid, variable) for pid in processes]
        check(seen and all(v == value for v in seen), "%s: the web processes have %s=%r: %r" % (name, variable, value, seen))
        wid = app.window()
        wait_until(lambda: bar_colour(t, app, wid) in (BAR_DARK, BAR_LIGHT), 10,
                   "%s: the page drawn, its bar too: %r" % (name, bar_colour(t, app, wid)))
        app.proc.send_signal(signal.SIGTERM)
        check(app.wait_exit(15) == 0, "%s: SIGTERM ends with status 0" % name)


PORTAL_PATH = "/org/freedesktop/portal/desktop"
BAR_DARK, BAR_LIGHT = "#121212", "#F5F5F7"


CLOSE_HOVER = "#E5484D"


def case_title_bar(t):
    """The bar as on every desktop: a double-click maximises and restores, the page zooms under a bar that keeps
    its size and its buttons in their places, and the close button shows no hover after the tray."""
    t.desktop.start_standins("watcher")
    app = t.start()
    t.wait_beacon(page="mail", top="1", bar="1")
    wid = app.window()
    tray = TrayDriver(t)
    x, y, w, _h = app.geometry(wid)

    def double_click(px, py):
        run(["xdotool", "mousemove", "--sync", str(px), str(py), "click", "--repeat", "2", "--delay", "60", "1"],
            t.desktop.env)

    double_click(x + 300, y + BAR_HEIGHT // 2)
    wait_until(lambda: app.maximized(wid), 10, "a double-click on the bar maximises")
    mx, my, _mw, _mh = app.geometry(wid)
    # Presses within twice the desktop's double-click time (GTK's 400 ms) of
    # the first would make a triple click, for a person too.
    time.sleep(1.0)
    double_click(mx + 300, my + BAR_HEIGHT // 2)
    wait_until(lambda: not app.maximized(wid), 10, "a second double-click restores")
    wait_until(lambda: app.geometry(wid)[2] == w, 10, "back to its size: %r" % (app.geometry(wid),))
    x, y, w, _h = app.geometry(wid)

    # Zoomed in, the page grows and the bar does not: its lower edge and its buttons stay where they were.
    press(t, wid, "ctrl+plus", "ctrl+plus", "ctrl+plus")
    zoom_is(t, 1.5, "Ctrl+Plus three times")

    def edge():
        return pixel(t, x + 300, y + BAR_HEIGHT - 3), pixel(t, x + 300, y + BAR_HEIGHT + 3)
    wait_until(lambda: edge() == (BAR_LIGHT, "#FFFFFF"), 10, "the bar keeps its height at 150 %%: %r" % (edge(),))
    t.shot("title-bar-zoomed")
    t.click_bar_button(app, wid, MAXIMIZE)
    wait_until(lambda: app.maximized(wid), 10, "the maximise button where it always is")
    t.click_bar_button(app, wid, MAXIMIZE)
    wait_until(lambda: not app.maximized(wid), 10, "restored by it")
    press(t, wid, "ctrl+0")
    zoom_is(t, 1.0, "Ctrl+0")

    # Closed to the tray with the pointer on the close button, and shown again with the pointer elsewhere:
    # the button is at rest, until the pointer comes back onto it.
    x, y, w, _h = app.geometry(wid)
    spot = (x + w - BUTTON_WIDTH // 2 - 12, y + BAR_HEIGHT // 2)  # beside its cross
    run(["xdotool", "mousemove", "--sync", str(spot[0]), str(spot[1])], t.desktop.env)
    wait_until(lambda: pixel(t, *spot) == CLOSE_HOVER, 10, "the close button shows its hover: %r" % pixel(t, *spot))
    run(["xdotool", "click", "1"], t.desktop.env)
    wait_until(lambda: not app.viewable(wid), 10, "closed to the tray")
    run(["xdotool", "mousemove", "--sync", "5", "5"], t.desktop.env)
    tray.activate()
    wait_until(lambda: app.viewable(wid), 10, "back from the tray")
    wait_until(lambda: pixel(t, *spot) == BAR_LIGHT, 10, "the close button at rest: %r" % pixel(t, *spot))
    t.shot("title-bar-back")
    run(["xdotool", "mousemove", "--sync", str(spot[0]), str(spot[1] + 2)], t.desktop.env)
    wait_until(lambda: pixel(t, *spot) == CLOSE_HOVER, 10, "its hover once the pointer is on it again")

    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def schemes(t):
    return [b["dark"] for b in sorted(t.beacons(page="comfort", kind="scheme"), key=lambda r: float(r["at"]))]


def bar_colour(t, app, wid):
    x, y, _w, _h = app.geometry(wid)
    out = run(["import", "-display", t.desktop.display, "-window", "root", "-crop", "1x1+%d+%d" % (x + 300, y + BAR_HEIGHT // 2),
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


def make_locales(t, *names):
    """Locales of the test's own (LOCPATH), made from glibc's sources by localedef."""
    folder = os.path.join(t.root, "locales")
    os.makedirs(folder, exist_ok=True)
    for name in names:
        language, charset = name.split(".")
        result = run(["localedef", "-i", language, "-f", charset, os.path.join(folder, name)], t.desktop.env)
        # localedef warns about its sources' old conventions and still writes the locale.
        check(os.path.isdir(os.path.join(folder, name)), "localedef %s: %s" % (name, result.stderr))
    return folder


def menu_labels(tray):
    _path, items = tray.menu()
    return [props.get("label", "-") if props.get("type") != "separator" else "-" for _i, props in items]


def case_languages(t):
    """The tray menu and a download notice in the user's language; English in the C locale."""
    version = run([t.program, "--version"], t.desktop.env).stdout.split()[-1]
    locales = make_locales(t, "zh_CN.UTF-8", "de_DE.UTF-8")
    # Which variables choose the language, as in every GNOME program (the help answers at once).
    chosen = [
        ({"LANG": "zh_CN.UTF-8"}, "用法："),
        ({"LANG": "de_DE.UTF-8"}, "Aufruf:"),
        ({"LANG": "C.UTF-8"}, "Usage:"),
        ({"LANG": "de_DE.UTF-8", "LC_MESSAGES": "zh_CN.UTF-8"}, "用法："),
        ({"LANG": "de_DE.UTF-8", "LC_MESSAGES": "zh_CN.UTF-8", "LC_ALL": "C.UTF-8"}, "Usage:"),
        ({"LANG": "zh_CN.UTF-8", "LANGUAGE": "pt:de"}, "Aufruf:"),  # the first listed language with a catalog
        ({"LANG": "de_DE.UTF-8", "LANGUAGE": "ja"}, "使い方:"),
        ({"LANG": "C.UTF-8", "LANGUAGE": "fr"}, "Utilisation :"),
        ({"LANG": "C", "LANGUAGE": "fr"}, "Usage:"),  # gettext's rule: the C locale is English
        ({"LANG": "pt_BR.UTF-8"}, "Usage:"),  # a language without a catalog, not even installed
    ]
    for variables, want in chosen:
        env = dict(t.desktop.env, LOCPATH=locales, **variables)
        text = run([t.program, "--help"], env).stdout
        check(text.split("ostrel-mail")[0].strip() == want, "%r: help starts %r" % (variables, text[:40]))

    t.desktop.start_standins("watcher", "notifications")
    app = t.start(env={"LANG": "zh_CN.UTF-8", "LOCPATH": locales}, name="zh_CN")
    t.wait_beacon(page="mail", top="1")
    wid = app.window()
    tray = TrayDriver(t)
    labels = menu_labels(tray)
    check(labels == ["显示 Ostrel Mail", "-", "启动时最小化", "拼写检查", "-", "刷新", "退出登录", "-",
                     "检查更新", "版本 " + version, "退出"], "tray menu in Chinese: %r" % labels)
    t.click_link(app, wid, "att-cd")
    wait_until(lambda: t.desktop.records("notifications.jsonl"), 10, "a download notice")
    notes = [(n["summary"], n["body"]) for n in t.desktop.records("notifications.jsonl")]
    check(notes == [("Ostrel Mail 下载完成", "report.pdf 已保存到“Downloads”")], "notice in Chinese, the folder by its name: %r" % notes)
    check("[cookies] no persisted cookies" in app.stderr(), "log lines stay English")
    tray.click("退出")
    check(app.wait_exit() == 0, "quit ends with status 0")

    # The same program and catalogs under the C locale: the English texts as they always were.
    registered = len(t.desktop.records("watcher.jsonl"))
    app = t.start(env={"LANG": "C.UTF-8", "LOCPATH": locales}, name="C")
    wait_until(lambda: len(t.desktop.records("watcher.jsonl")) > registered, 20, "the second tray registered")
    tray = TrayDriver(t)
    check(menu_labels(tray) == ["Show Ostrel Mail", "-", "Start Minimised", "Spelling", "-", "Refresh", "Sign Out",
                                "-",
                                "Check for Updates", "Version " + version, "Quit"],
          "tray menu in English: %r" % menu_labels(tray))
# --- off the happy path: our page in place of the service, and its recovery ----

OUR_BUTTON = {"light": (0x0A, 0x64, 0xD8), "dark": (0x3B, 0x8C, 0xF0)}  # "Try again"
OUR_PAGE = {"light": (0xF5, 0xF5, 0xF7), "dark": (0x1D, 0x1D, 0x1F)}
PLACEHOLDER_NOTICE = (0xFF, 0xF4, 0xCE)  # the e2e build's hosts are placeholders


def colour_count(t, app, wid, rgb):
    """How many pixels of the window have exactly this colour."""
    x, y, w, h = app.geometry(wid)
    data = subprocess.run(["import", "-display", t.desktop.display, "-window", "root", "-crop",
                           "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "rgb:-"],
                          env=t.desktop.env, capture_output=True).stdout
    want = bytes(rgb)
    return sum(1 for i in range(0, len(data) - 2, 3) if data[i:i + 3] == want)


def shows_our_page(t, app, wid, appearance="light"):
    """Our page is on screen: its background around a "Try again" button."""
    return colour_count(t, app, wid, OUR_BUTTON[appearance]) > 300 and \
        colour_count(t, app, wid, OUR_PAGE[appearance]) > 100000


def problem_lines(app):
    return [line for line in app.stderr().splitlines() if line.startswith("[network] ") and "trying again in" in line]


def sign_in_and_quit(t):
    """A first run that signs in and saves the session, as the user left it yesterday."""
    app = t.start(name="sign-in")
    t.wait_beacon(page="mail", top="1")
    wid = app.window()
    t.click_link(app, wid, "signin")
    t.wait_beacon(page="signin", top="1")
    wait_until(lambda: set(fake_service.AUTH) <= set(saved_cookies(t)), 15, "the sign-in was saved")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


class SystemBus:
    """A private system bus for the program, with a stand-in logind that the test drives."""

    def __init__(self, t):
        path = os.path.join(t.root, "system_bus")
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                      "--address=unix:path=" + path],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        t.desktop.procs.append(self.proc)
        self.address = self.proc.stdout.readline().strip()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", GLib.Variant("(su)", ("org.freedesktop.login1", 4)),
                                   GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
        check(reply.unpack()[0] == 1, "the stand-in logind owns its name")
        self.env = {"DBUS_SYSTEM_BUS_ADDRESS": self.address}

    def prepare_for_sleep(self, going):
        self.bus.emit_signal(None, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                             GLib.Variant("(b)", (going,)))
        self.bus.flush_sync(None)


class SilentServer:
    """Accepts connections on the service's port and never answers."""

    def __init__(self):
        import socket
        import threading
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 443))
        self.sock.listen(16)
        self.accepted = []
        self.open = True
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while self.open:
            try:
                self.accepted.append(self.sock.accept()[0])
            except OSError:
                return

    def stop(self):
        import socket
        self.open = False
        self.sock.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread, which holds the port
        self.sock.close()
        for conn in self.accepted:
            conn.close()


def restart_service(t, cert=None):
    """The service on its port again, with the trusted certificate unless told otherwise."""
    key = os.path.join(t.root, "service.key")
    if cert is not None:
        key = cert + ".key"
    t.service = fake_service.Service(t.service.hosts, 443, cert or t.options.cert, key).start()


def network(up):
    if up:
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        # A default route is what the system's network monitor calls being online.
        subprocess.run(["ip", "route", "replace", "default", "dev", "lo"], check=True)
    else:
        subprocess.run(["ip", "link", "set", "lo", "down"], check=True)


def case_offline_start(t):
    """Started without a network: our page at once, and the service with the saved session once the network is back."""
    t.desktop.start_standins("watcher")
    sign_in_and_quit(t)
    saved = t.file_text("cookies.json")
    registered = len(t.desktop.records("watcher.jsonl"))
    system = SystemBus(t)
    seen = len(t.requests(t.service_host))
    network(False)
    app = t.start(name="offline", env=system.env)
    wid = app.window()
    wait_until(lambda: problem_lines(app), 20, "the failed load is told")
    check("offline" in problem_lines(app)[0], "told as offline: %r" % problem_lines(app))
    wait_until(lambda: shows_our_page(t, app, wid), 10, "our page is shown")
    t.shot("offline-page")
    wait_until(lambda: len(t.desktop.records("watcher.jsonl")) > registered, 15, "the tray item registered again")
    tray = TrayDriver(t)
    wait_until(lambda: "cannot be reached" in str(tray.prop("ToolTip")), 5, "the tooltip says so: %r" % (tray.prop("ToolTip"),))
    # A few tries, so that the next scheduled one is some seconds away.
    wait_until(lambda: len(problem_lines(app)) >= 3, 60, "pauses growing: %r" % problem_lines(app))
    check(len(t.requests(t.service_host)) == seen, "nothing reached the service while offline")
    network(True)
    wait_until(lambda: len(t.requests(t.service_host)) > seen, 8, "the service is loaded soon after the network is back")
    first = t.requests(t.service_host)[seen]
    check(first["path"] == "/mail", "the address that failed: %r" % first)
    check(all(name in first["cookies"] for name in fake_service.AUTH), "the first request is signed in: %r" % first)
    check("(network changed)" in app.stderr(), "retried on the network monitor's news")
    t.wait_beacon(page="mail-signed-in", top="1", bar="1")
    wait_until(lambda: "cannot be reached" not in str(tray.prop("ToolTip")), 5, "the tooltip is itself again")
    check(t.file_text("cookies.json") == saved or set(fake_service.AUTH) <= set(saved_cookies(t)),
          "the saved session survived")
    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_update_from_release(t):
    """A release made by scripts/release.sh, found, verified and handed to the desktop's installer."""
    import http.server
    import ssl
    import threading

    release_dir = os.path.abspath(t.options.release_dir)
    base_path = urllib_path(t.options.release_base)
    check(os.path.isfile(os.path.join(release_dir, "latest.json")), "release.publish made a release first")
    debs = [n for n in os.listdir(release_dir) if n.endswith(".deb")]
    check(len(debs) == 1, "one Linux package in the release: %r" % debs)
    with open(os.path.join(release_dir, "latest.json"), encoding="utf-8") as f:
        new_version = json.load(f)["version"]

    served = []

    class Files(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kw):
            super().__init__(*args, directory=release_dir, **kw)

        def translate_path(self, path):
            served.append(path)
            # Only the release's own files, under the base address's path.
            if not path.startswith(base_path) or "/" in path[len(base_path):]:
                return os.path.join(release_dir, ".missing")
            return os.path.join(release_dir, path[len(base_path):])

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", UPDATE_PORT), Files)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(t.options.cert, t.cert_key)
    server.socket = tls.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        # The desktop's package installer: the opener the program hands the package to.
        bin_dir = os.path.join(t.root, "opener")
        os.makedirs(bin_dir)
        opened = os.path.join(t.root, "opened.deb")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s.args"\n/bin/cp "$1" "%s.part" && mv "%s.part" "%s"\n'
                    % (opened, opened, opened, opened))
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        app = t.start(env={"PATH": bin_dir + ":" + t.desktop.env["PATH"]})
        wait_until(lambda: os.path.exists(opened), 90, "the package handed to the desktop's installer")
        with open(opened, "rb") as got, open(os.path.join(release_dir, debs[0]), "rb") as published:
            check(got.read() == published.read(), "the opener got the published package, byte for byte")
        current = run([t.program, "--version"], t.desktop.env).stdout.split()[-1]
        wait_until(lambda: "[updater] found %s -> %s, downloading" % (current, new_version) in app.stderr(), 10,
                   "the program reports the release it found: %r" % app.stderr())
        check(served[:2] == [base_path + "latest.json", base_path + debs[0]],
              "the manifest, then the package: %r" % served)
        check("install failed" not in app.stderr() and "check failed" not in app.stderr(),
              "no update error: %r" % app.stderr())
        check(app.alive(), "the program keeps running while the desktop installs")

        # The publisher's check of what was uploaded, through the same server.
        if t.options.release_check:
            served.clear()
            systems = ["--system", "linux"] + (["--system", "windows"] if any(
                n.endswith(".exe") for n in os.listdir(release_dir)) else [])
            live = run([t.options.release_check, "verify", "--live", "--base-url", t.options.release_base,
                        "--version", new_version, "--previous", current] + systems, t.desktop.env)
            check(live.returncode == 0, "verify --live: %r" % (live,))
            check(base_path + "latest.json" in served and base_path + debs[0] in served,
                  "the live check read the release from the server: %r" % served)
    finally:
        server.shutdown()
        server.server_close()


def urllib_path(url):
    """The path part of an https address."""
    rest = url.split("://", 1)[1]
    return "/" + rest.split("/", 1)[1] if "/" in rest else "/"
def case_service_error(t):
    """A 503 gives our page with the status, in the desktop's dark appearance; the 200 after it is loaded by itself."""
    t.desktop.start_standins("watcher", ("portal", 1))
    t.service.answer_mail_with(503)
    app = t.start()
    wid = app.window()
    wait_until(lambda: problem_lines(app), 30, "the failed load is told")
    check("status 503" in problem_lines(app)[0], "told with its status: %r" % problem_lines(app))
    wait_until(lambda: shows_our_page(t, app, wid, "dark"), 10, "our page is shown, dark")
    t.shot("service-error")
    t.wait_beacon(page="mail", top="1", bar="1", timeout=30)
    check(len(t.requests(t.service_host, "/mail")) == 2, "one retry: %r" % t.requests(t.service_host))
    check(not t.beacons(page="error"), "the service's error page never showed")
    tray = TrayDriver(t)
    wait_until(lambda: "cannot be reached" not in str(tray.prop("ToolTip")), 5, "tooltip restored")
    tray.click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_certificate_failure(t):
    """A certificate the program does not trust: our page, no request sent, no way past it."""
    t.service.stop()
    other = os.path.join(t.root, "other.pem")
    fake_service.make_certificate(other, other + ".key",
                                  fake_service.host_names(t.domains, t.options.labels.split(","), t.other_host))
    restart_service(t, other)
    t.desktop.start_standins("watcher")
    app = t.start()
    wid = app.window()
    wait_until(lambda: problem_lines(app), 30, "the failed load is told")
    check("certificate" in problem_lines(app)[0], "told as a certificate failure: %r" % problem_lines(app))
    wait_until(lambda: shows_our_page(t, app, wid), 10, "our page is shown")
    check(colour_count(t, app, wid, PLACEHOLDER_NOTICE) > 1000, "the placeholder notice is on our page")
    t.shot("certificate")
    # Tried again by itself, and refused again: never a request with the service.
    wait_until(lambda: len(problem_lines(app)) >= 2, 15, "tried again")
    check(not t.requests(), "no request passed the refused certificate: %r" % t.requests())
    check(shows_our_page(t, app, wid), "still our page")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_no_answer(t):
    """A server that accepts and never answers: our page after the bound; the service once it answers again."""
    t.service.stop()
    silent = SilentServer()
    network(True)  # online as far as the system can tell: only the server is silent
    t.desktop.start_standins("watcher")
    app = t.start()
    wid = app.window()
    wait_until(lambda: silent.accepted, 30, "the program connected")
    wait_until(lambda: problem_lines(app), 45, "no answer is told")
    check("no answer" in problem_lines(app)[0], "told as no answer: %r" % problem_lines(app))
    wait_until(lambda: shows_our_page(t, app, wid), 10, "our page is shown")
    t.shot("no-answer")
    silent.stop()
    restart_service(t)
    t.wait_beacon(page="mail", top="1", bar="1", timeout=60)
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


def case_suspend_resume(t):
    """The machine wakes from suspend (logind on the system bus says so): the failed address is tried at once."""
    system = SystemBus(t)
    t.service.stop()
    t.desktop.start_standins("watcher")
    app = t.start(env=system.env)
    wid = app.window()
    wait_until(lambda: len(problem_lines(app)) >= 3, 60, "pauses growing: %r" % problem_lines(app))
    check(shows_our_page(t, app, wid), "our page is shown")
    restart_service(t)
    system.prepare_for_sleep(True)
    time.sleep(0.5)  # a real suspend takes at least this long between its two signals
    check(not t.requests(), "going to sleep loads nothing")
    system.prepare_for_sleep(False)
    wait_until(lambda: t.requests(t.service_host, "/mail"), 8, "the service is loaded soon after the wake-up")
    check("(woke from suspend)" in app.stderr(), "retried on the wake-up")
    t.wait_beacon(page="mail", top="1", bar="1")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")


# --- the session at rest ---------------------------------------------------------


def files_under(*folders):
    for base in folders:
        for folder, _dirs, files in os.walk(base):
            for name in files:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    yield path


def holding(folders, secrets):
    """The files under these folders that hold any of the secrets as they are."""
    found = []
    for path in files_under(*folders):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:  # a socket, or gone meanwhile
            continue
        if any(secret in data for secret in secrets):
            found.append(path)
    return found


def not_owner_only(*folders):
    """Folders that others may enter and files that others may read, under these folders."""
    wide = []
    for base in folders:
        for folder, _dirs, files in os.walk(base):
            if os.stat(folder).st_mode & 0o777 != 0o700:
                wide.append("%s %o" % (folder, os.stat(folder).st_mode & 0o777))
            for name in files:
                path = os.path.join(folder, name)
                if not os.path.islink(path) and os.lstat(path).st_mode & 0o777 != 0o600:
                    wide.append("%s %o" % (path, os.lstat(path).st_mode & 0o777))
    return wide


def case_at_rest(t):
    """No copy of the session in the clear on disk, owner-only files, and nothing left after sign-out."""
    if not t.desktop.runtime_in_memory:
        raise Skip("no mount namespace for a memory-backed runtime folder")
    t.desktop.start_keyring()
    t.desktop.start_standins("watcher")
    env = t.desktop.env
    home, runtime = env["HOME"], env["XDG_RUNTIME_DIR"]
    ident = t.options.identifier
    ours = [t.data_dir, os.path.join(env["XDG_CACHE_HOME"], ident), os.path.join(runtime, ident)]
    # Cacheable responses set and renew the tokens, so the engine's cache keeps their Set-Cookie headers.
    mark = os.urandom(6).hex()
    t.service.auth_cache = "private, max-age=3600"
    t.service.token_prefix = "sign-in-" + mark + "-"
    t.service.renewed_value = "renewed-" + mark
    later = "renewed-later-" + mark
    secrets = [(t.service.token_prefix + str(i)).encode() for i in range(2)] + [t.service.renewed_value.encode(),
                                                                               later.encode()]

    # An older version's data folder: open to others, the engine's cache inside with a session in it.
    old_secret = ("old-" + mark).encode()
    records = os.path.join(t.data_dir, "webview", "WebKitCache", "Version 17", "Records", "A", "Resource")
    os.makedirs(records)
    with open(os.path.join(records, "B"), "wb") as f:
        f.write(b"Set-Cookie: " + fake_service.AUTH[0].encode() + b"=" + old_secret)
    with open(os.path.join(t.data_dir, "webview", "kept.txt"), "w") as f:
        f.write("the engine's own data")
    with open(os.path.join(t.data_dir, "settings.json"), "w") as f:
        f.write(DEFAULT_SETTINGS % t.service_host)
    # Its saved sign-in in the clear, as versions before the sealed file wrote it.
    old_session = [("old-session-%s-%d" % (mark, i)).encode() for i in range(2)]
    with open(os.path.join(t.data_dir, "cookies.json"), "w") as f:
        json.dump([{"url": "https://%s/" % t.domains[0], "name": name, "value": value.decode(),
                    "domain": "." + t.domains[0], "path": "/", "secure": True, "httpOnly": True,
                    "expirationDate": int(time.time()) + 86400, "sameSite": "lax"}
                   for name, value in zip(fake_service.AUTH, old_session)], f, indent=2)
    for folder, dirs, files in os.walk(t.data_dir):
        os.chmod(folder, 0o755)
        for name in files:
            os.chmod(os.path.join(folder, name), 0o644)

    def at_rest(when, runtime_may_hold):
        """Only the memory-backed runtime folder of ours may hold a token, and only while signed in."""
        sealed = t.file_text_bytes("cookies.json") or b""
        check(not any(s in sealed for s in secrets + old_session + [old_secret]),
              "%s: cookies.json holds a token in the clear" % when)
        found = holding([home, runtime], secrets + old_session + [old_secret])
        allowed = os.path.join(runtime, ident) + os.sep if runtime_may_hold else None
        stray = [p for p in found if not (allowed and p.startswith(allowed))]
        check(not stray, "%s: tokens in the clear in %r" % (when, stray))
        wide = not_owner_only(*[d for d in ours if os.path.exists(d)])
        check(not wide, "%s: open to others: %r" % (when, wide))

    app = t.start()
    t.wait_beacon(page="mail-signed-in", top="1")
    first = t.requests(t.service_host)[0]["cookies"]
    check([first.get(name, "").encode() for name in fake_service.AUTH] == old_session,
          "the older version's sign-in is kept: %r" % first)
    check("[cookies] sealed the cookie file of an older version" in app.stderr(), "the plain file is sealed at once")
    check("[ostrel] the data folder was open to other users, now only its owner's: " + t.data_dir in app.stderr(),
          "the data folder is tightened, said once")
    check("[ostrel] removed the web view's old cache from the data folder" in app.stderr(), "the old cache goes")
    check(t.file_text("settings.json") == DEFAULT_SETTINGS % t.service_host, "the settings are kept")
    check(t.file_text(os.path.join("webview", "kept.txt")) == "the engine's own data", "the engine's data is kept")
    check("disk cache in the runtime folder" in app.stderr(), "the disk cache lives in the runtime folder")
    wid = app.window()
    restored = t.file_text_bytes("cookies.json")
    check(restored.startswith(b"OSTREL-SEALED-1:"), "sealed: %r" % restored[:40])
    t.click_link(app, wid, "signin")
    t.wait_beacon(page="signin", top="1")
    wait_until(lambda: t.file_text_bytes("cookies.json") != restored, 20, "the sign-in saved")
    # The engine writes its cache in the background: once it has, the check finds where.
    wait_until(lambda: holding([home, runtime], secrets[:2]), 20, "the engine's cache keeps the sign-in response")
    at_rest("after sign-in", True)
    check(holding([os.path.join(runtime, ident)], secrets[:2]), "the cache in the runtime folder keeps it")

    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")
    at_rest("after quit", True)

    seen = len(t.requests(t.service_host))
    app = t.start(name="restart")
    wait_until(lambda: len(t.requests(t.service_host)) > seen, 60, "service loaded after restart")
    first = t.requests(t.service_host)[seen]["cookies"]
    check([first.get(name) for name in fake_service.AUTH] == [t.service.token_prefix + "0", t.service.renewed_value],
          "the restart carries the sign-in as renewed after it: %r" % first)
    t.wait_beacon(page="mail-signed-in", top="1", after=1)

    # A renewal from the page's own request is saved while the program runs.
    before = t.file_text_bytes("cookies.json")
    t.service.push({"fetch": "/__renew?value=" + later})
    wait_until(lambda: t.file_text_bytes("cookies.json") != before, 20, "the renewed token saved")
    at_rest("after renewal", True)
    app.kill()
    at_rest("after SIGKILL", True)

    seen, loads = len(t.requests(t.service_host)), len(t.beacons(page="mail-signed-in", top="1"))
    app = t.start(name="sign-out")
    t.wait_beacon(page="mail-signed-in", top="1", after=loads)
    check(t.requests(t.service_host)[seen]["cookies"].get(fake_service.AUTH[1]) == later,
          "the renewal was saved before the kill")
    mails = len(t.beacons(page="mail", top="1"))
    TrayDriver(t).click("Sign Out")
    wait_until(lambda: t.file_text("cookies.json") == "[]", 20, "sign-out empties cookies.json")
    t.wait_beacon(page="mail", top="1", after=mails)
    at_rest("after sign-out", False)
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")
    at_rest("after sign-out and quit", False)

    # A runtime folder on a disk holds no cache: the engine then caches nothing, anywhere.
    disk_runtime = os.path.join(t.root, "runtime-on-disk")
    os.makedirs(disk_runtime, mode=0o700)
    loads = len(t.beacons(page="mail", top="1"))
    app = t.start(name="disk-runtime", env={"XDG_RUNTIME_DIR": disk_runtime})
    t.wait_beacon(page="mail", top="1", after=loads)
    check("no disk cache" in app.stderr(), "no disk cache without a runtime folder in memory")
    t.click_link(app, app.window(), "signin")
    wait_until(lambda: (t.file_text_bytes("cookies.json") or b"").startswith(b"OSTREL-SEALED-1:"), 20,
               "sealed cookie file after sign-in")
    TrayDriver(t).click("Quit")
    check(app.wait_exit() == 0, "quit ends with status 0")
    found = holding([home, runtime, disk_runtime], secrets)
    check(not found, "without a runtime folder in memory: tokens in the clear in %r" % found)
    wide = not_owner_only(*[d for d in ours + [os.path.join(disk_runtime, ident)] if os.path.exists(d)])
    check(not wide, "open to others: %r" % wide)
def case_hidden_start_without_tray(t):
    """Start Minimised with no tray host: a minimised window in the task list; with a host, hidden as before."""
    app = t.start("--start-minimised")
    # The one window the window manager knows (GTK keeps a hidden leader window too).
    wid = wait_until(lambda: ([w for w in app.window_ids(False) if app.iconic(w)] or [None])[0], 20,
                     "minimised, as no tray icon is on screen")
    check(wid in run(["xprop", "-root", "_NET_CLIENT_LIST"], t.desktop.env).stdout.replace(",", " ").split() or
          hex(int(wid)) in run(["xprop", "-root", "_NET_CLIENT_LIST"], t.desktop.env).stdout, "in the task list")
    wait_until(lambda: t.requests(t.service_host, "/mail"), 30, "the service is loaded")
    check(app.iconic(wid), "still minimised once the service is loaded")
    run(["xdotool", "windowactivate", "--sync", wid], t.desktop.env)
    wait_until(lambda: app.viewable(wid) and not app.iconic(wid), 5, "brought back from the task list")
    app.proc.send_signal(signal.SIGTERM)
    check(app.wait_exit() == 0, "ends with status 0")

    # A tray host on the desktop: the window stays hidden, to be shown from the icon.
    t.desktop.start_standins("watcher")
    seen = len(t.requests(t.service_host, "/mail"))
    app = t.start("--start-minimised", name="hosted")
    tray = TrayDriver(t)
    wait_until(lambda: len(t.requests(t.service_host, "/mail")) > seen, 30, "the service is loaded")
    ids = app.window_ids(False)
    check(ids and not any(app.viewable(w) or app.iconic(w) for w in ids), "hidden while the tray shows the icon")
    check("starting minimised" not in app.stderr(), app.stderr())
    tray.activate()
    app.window(5)
    tray.click("Quit")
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
    parser.add_argument("--package-dir", help="the build folder holding the Debian package (case packaged)")
    parser.add_argument("--release-dir", help="a release folder of scripts/release.sh (case update_from_release)")
    parser.add_argument("--release-base", help="the address the release is served from (case update_from_release)")
    parser.add_argument("--release-check", help="the release build's ostrel-release-check (case update_from_release)")
    parser.add_argument("--out", required=True, help="folder for screenshots and logs")
    options = parser.parse_args()
    fake_service.set_auth_cookies(options.auth_cookies)

    if os.environ.get("OSTREL_E2E_NETNS") != "1":
        # Unprivileged users map themselves to root inside the namespace.
        # A mount namespace of its own too, for the memory-backed runtime folder.
        ns = ["unshare", "-nm"] if os.geteuid() == 0 else ["unshare", "-rnm"]
        env = dict(os.environ, OSTREL_E2E_NETNS="1", OSTREL_PRIVATE_MOUNTS="1")
        if shutil.which("unshare") and subprocess.run(ns + ["true"]).returncode != 0:
            ns = ns[:-1] + [ns[-1][:-1]]
            env["OSTREL_PRIVATE_MOUNTS"] = "0"
        if not shutil.which("unshare") or subprocess.run(ns + ["true"]).returncode != 0:
            print("skipped: no private network namespace available (needed for port 443)")
            return SKIP
        return subprocess.run(ns + ["--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                              env=env).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    t = Case(options)
    try:
        CASES[options.case](t)
        print("passed: " + options.case)
        return 0
    except Skip as why:
        print("skipped: %s" % why)
        return SKIP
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
