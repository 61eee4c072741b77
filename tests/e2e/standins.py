#!/usr/bin/python3
"""D-Bus stand-ins for the desktop's tray host, notification service and session manager.

Runs with Debian's own python3 (it has gi). Every call the program makes is
appended as one JSON line to <out>/watcher.jsonl or <out>/notifications.jsonl.
"""
import argparse
import json
import os
import sys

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
CLIENT_PATH = "/org/gnome/SessionManager/Client1"


def record(path, entry):
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def serve(bus, name, xml, path, handler, getter=None):
    info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    bus.register_object(path, info, handler, getter, None)
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, None, None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--watcher", action="store_true")
    parser.add_argument("--notifications", action="store_true")
    parser.add_argument("--session-manager", action="store_true")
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
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    counter = [0]

    def on_notify(conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            app, _replaces, _icon, summary, body, _actions, _hints, _timeout = params.unpack()
            counter[0] += 1
            record(os.path.join(args.out, "notifications.jsonl"), {"app": app, "summary": summary, "body": body})
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "ostrel", "1", "1.2")))
        else:
            invocation.return_value(None)

    # Logout runs the session manager's two phases: QueryEndSession, then
    # EndSession once every client has answered the query.
    phase = ["idle"]

    def on_session(conn, sender, path, iface, method, params, invocation):
        log = os.path.join(args.out, "session.jsonl")
        if method == "RegisterClient":
            record(log, {"registered": params.unpack()[0], "sender": sender})
            invocation.return_value(GLib.Variant("(o)", (CLIENT_PATH,)))
        elif method == "Logout":
            phase[0] = "query"
            invocation.return_value(None)
            conn.emit_signal(None, CLIENT_PATH, "org.gnome.SessionManager.ClientPrivate", "QueryEndSession",
                             GLib.Variant("(u)", (0,)))
        elif method == "EndSessionResponse":
            record(log, {"response": params.unpack()[0], "phase": phase[0], "time": GLib.get_real_time()})
            invocation.return_value(None)
            if phase[0] == "query":
                phase[0] = "end"
                conn.emit_signal(None, CLIENT_PATH, "org.gnome.SessionManager.ClientPrivate", "EndSession",
                                 GLib.Variant("(u)", (0,)))

    if args.session_manager:
        bus.register_object(CLIENT_PATH, Gio.DBusNodeInfo.new_for_xml(CLIENT_XML).interfaces[0], on_session,
                            None, None)
        serve(bus, "org.gnome.SessionManager", SESSION_XML, "/org/gnome/SessionManager", on_session)
    if args.watcher:
        serve(bus, "org.kde.StatusNotifierWatcher", WATCHER_XML, "/StatusNotifierWatcher", on_watcher,
              watcher_property)
    if args.notifications:
        serve(bus, "org.freedesktop.Notifications", NOTIFY_XML, "/org/freedesktop/Notifications", on_notify)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
