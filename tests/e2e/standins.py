#!/usr/bin/python3
"""D-Bus stand-ins for the desktop's tray host, notification service, dock,
settings portal, session manager and file manager.

Runs with Debian's own python3 (it has gi). Every call the program makes is
appended as one JSON line to <out>/watcher.jsonl or <out>/notifications.jsonl;
the dock's launcher-entry signals go to <out>/launcher.jsonl and the tray
item's change signals to <out>/tray-signals.jsonl, the file manager's calls
to <out>/file-manager.jsonl.
"""
import argparse
import json
import os
import sys
import urllib.parse

from gi.repository import Gio, GLib

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>"""

NOTIFY_XML = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>"""

SESSION_XML = """<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="Logout"><arg type="u" direction="in"/></method>
  </interface>
</node>"""

CLIENT_XML = """<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="QueryEndSession"><arg type="u"/></signal>
    <signal name="EndSession"><arg type="u"/></signal>
    <signal name="Stop"/>
  </interface>
</node>"""
CLIENT_PATH_PREFIX = "/org/gnome/SessionManager/Client"

# The test's hand on the notification service: a user clicking an action.
CONTROL_XML = """<node>
  <interface name="org.ostrel.TestNotifications">
    <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>"""


PORTAL_XML = """<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/><arg type="a{sa{sv}}" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""

# The test's handle on the portal: sets the colour scheme, as the desktop would.
PORTAL_CONTROL_XML = """<node>
  <interface name="org.ostrel.test.Portal">
    <method name="SetColorScheme"><arg type="u" direction="in"/></method>
  </interface>
</node>"""

PORTAL_PATH = "/org/freedesktop/portal/desktop"

FILE_MANAGER_XML = """<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>"""


def record(path, entry):
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def serve(bus, name, xml, path, handler, getter=None):
    info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    bus.register_object(path, info, handler, getter, None)
    # Owned before "ready": the program may ask at once.
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                  GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--watcher", action="store_true")
    parser.add_argument("--notifications", action="store_true")
    parser.add_argument("--session-manager", action="store_true")
    parser.add_argument("--launcher", action="store_true", help="record launcher-entry and tray item signals")
    parser.add_argument("--file-manager", action="store_true", help="a file manager that shows items")
    parser.add_argument("--portal", type=int, default=None, metavar="SCHEME",
                        help="serve the settings portal with this initial color-scheme")
    args = parser.parse_args()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []

    def on_watcher(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            items.append(service)
            record(os.path.join(args.out, "watcher.jsonl"), {"service": service, "sender": sender})
        invocation.return_value(None)

    def watcher_property(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            record(os.path.join(args.out, "watcher-queries.jsonl"), {"property": prop, "sender": sender})
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    counter = [0]
    offered = {}  # notification id -> the action ids it was shown with, while it is open

    def on_notify(conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, _timeout = params.unpack()
            if replaces:
                number = replaces
            else:
                counter[0] += 1
                number = counter[0]
            # The protocol's actions are pairs: id, label.
            if len(actions) % 2:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs", "actions are id, label pairs")
                return
            offered[number] = actions[0::2]
            image = hints.get("image-data") or hints.get("image_data") or hints.get("icon_data")
            record(os.path.join(args.out, "notifications.jsonl"),
                   {"app": app, "summary": summary, "body": body, "id": number, "replaces": replaces,
                    "actions": actions, "hints": sorted(hints), "desktop-entry": hints.get("desktop-entry"),
                    "icon": icon, "image": list(image[:2]) if image else None})
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "CloseNotification":
            number = params.unpack()[0]
            offered.pop(number, None)
            record(os.path.join(args.out, "notifications.jsonl"), {"closed": number})
            conn.emit_signal(None, path, iface, "NotificationClosed", GLib.Variant("(uu)", (number, 3)))
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "ostrel", "1", "1.2")))
        else:
            invocation.return_value(None)

    # Logout runs the session manager's two phases: QueryEndSession to every
    # client, then EndSession once every client has answered the query. Each
    # client (the program, but also the accessibility bus launcher) has its own
    # object, so one client's answers never count for another.
    phase = ["idle"]
    clients = {}  # object path -> the client's unique bus name
    answered = set()
    client_iface = "org.gnome.SessionManager.ClientPrivate"

    def emit_to_clients(conn, signal):
        for client_path in clients:
            conn.emit_signal(None, client_path, client_iface, signal, GLib.Variant("(u)", (0,)))

    def on_session(conn, sender, path, iface, method, params, invocation):
        log = os.path.join(args.out, "session.jsonl")
        if method == "RegisterClient":
            client_path = "%s%d" % (CLIENT_PATH_PREFIX, len(clients) + 1)
            clients[client_path] = sender
            conn.register_object(client_path, Gio.DBusNodeInfo.new_for_xml(CLIENT_XML).interfaces[0], on_session,
                                 None, None)
            record(log, {"registered": params.unpack()[0], "sender": sender, "path": client_path})
            invocation.return_value(GLib.Variant("(o)", (client_path,)))
        elif method == "Logout":
            phase[0] = "query"
            answered.clear()
            invocation.return_value(None)
            emit_to_clients(conn, "QueryEndSession")
        elif method == "EndSessionResponse":
            record(log, {"response": params.unpack()[0], "phase": phase[0], "sender": sender, "path": path,
                         "time": GLib.get_real_time()})
            invocation.return_value(None)
            answered.add(path)
            if phase[0] == "query" and answered >= set(clients):
                phase[0] = "end"
                answered.clear()
                emit_to_clients(conn, "EndSession")

    if args.session_manager:
        serve(bus, "org.gnome.SessionManager", SESSION_XML, "/org/gnome/SessionManager", on_session)

    def on_notification_control(conn, sender, path, iface, method, params, invocation):
        number, action = params.unpack()
        # A user can only choose what the notification showed, once: it closes with the choice.
        if action not in offered.get(number, []):
            invocation.return_dbus_error("org.ostrel.TestNotifications.NotOffered",
                                         "notification %d has no action %r" % (number, action))
            return
        del offered[number]
        notify_iface = "org.freedesktop.Notifications"
        conn.emit_signal(None, path, notify_iface, "ActionInvoked", GLib.Variant("(us)", (number, action)))
        conn.emit_signal(None, path, notify_iface, "NotificationClosed", GLib.Variant("(uu)", (number, 2)))
        invocation.return_value(None)

    def on_signal(conn, sender, path, iface, signal, params, name):
        record(os.path.join(args.out, name), {"sender": sender, "path": path, "signal": signal,
                                              "args": params.unpack()})

    if args.launcher:
        bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                             Gio.DBusSignalFlags.NONE, on_signal, "launcher.jsonl")
        bus.signal_subscribe(None, "org.kde.StatusNotifierItem", None, None, None,
                             Gio.DBusSignalFlags.NONE, on_signal, "tray-signals.jsonl")

    scheme = [args.portal]

    def on_portal(conn, sender, path, iface, method, params, invocation):
        name_space, key = params.unpack()[:2] if method != "ReadAll" else ("", "")
        record(os.path.join(args.out, "portal.jsonl"), {"method": method, "namespace": name_space, "key": key})
        value = GLib.Variant("u", scheme[0])
        if method == "ReadAll":
            everything = {"org.freedesktop.appearance": {"color-scheme": value}}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (everything,)))
        elif (name_space, key) != ("org.freedesktop.appearance", "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        elif method == "ReadOne":
            invocation.return_value(GLib.Variant("(v)", (value,)))
        else:  # Read wraps the value once more
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))

    def on_portal_control(conn, sender, path, iface, method, params, invocation):
        scheme[0] = params.unpack()[0]
        conn.emit_signal(None, PORTAL_PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                         GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                GLib.Variant("u", scheme[0]))))
        invocation.return_value(None)

    if args.portal is not None:
        bus.register_object(PORTAL_PATH, Gio.DBusNodeInfo.new_for_xml(PORTAL_CONTROL_XML).interfaces[0], on_portal_control,
                            None, None)
        serve(bus, "org.freedesktop.portal.Desktop", PORTAL_XML, PORTAL_PATH, on_portal,
              lambda *a: GLib.Variant("u", 2))
    def on_file_manager(conn, sender, path, iface, method, params, invocation):
        uris, startup_id = params.unpack()
        entry = {"method": method, "uris": uris, "startup-id": startup_id}
        # As a file manager does: only local files it can find, named by file URIs.
        for uri in uris:
            parsed = urllib.parse.urlsplit(uri)
            local = urllib.parse.unquote(parsed.path)
            if parsed.scheme != "file" or parsed.netloc not in ("", "localhost") or not os.path.exists(local):
                entry["refused"] = uri
        record(os.path.join(args.out, "file-manager.jsonl"), entry)
        if "refused" in entry:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs", "no such file: " + entry["refused"])
        else:
            invocation.return_value(None)

    if args.file_manager:
        serve(bus, "org.freedesktop.FileManager1", FILE_MANAGER_XML, "/org/freedesktop/FileManager1",
              on_file_manager)
    if args.watcher:
        serve(bus, "org.kde.StatusNotifierWatcher", WATCHER_XML, "/StatusNotifierWatcher", on_watcher,
              watcher_property)
    if args.notifications:
        control = Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0]
        bus.register_object("/org/freedesktop/Notifications", control, on_notification_control, None, None)
        serve(bus, "org.freedesktop.Notifications", NOTIFY_XML, "/org/freedesktop/Notifications", on_notify)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
