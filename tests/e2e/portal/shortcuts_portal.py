"""A stand-in for the desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts on
org.freedesktop.portal.Desktop), written from the interface's published description: sessions,
requests answered through their Response signal, one BindShortcuts per session, and Activated /
Deactivated for the keys the test presses. Debian bookworm's xdg-desktop-portal (1.16) has no
GlobalShortcuts frontend and no compositor here has a backend for it, so the test speaks the
frontend's interface itself.

    shortcuts_portal.py LOG [--refuse TRIGGER]...

Writes one JSON line per event to LOG ({"owned": true} once it holds the name, then each call it
answers). Reads commands from standard input, one per line:
    press TRIGGER N / release TRIGGER N   Activated / Deactivated for the shortcut of the newest
                                          open session whose preferred trigger is TRIGGER
    release-closed TRIGGER N              Deactivated for it in the newest closed session
Each command is acknowledged in LOG as {"done": LINE}, and as LINE on standard output, once its
signal is sent.
"""

import json
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
XML = """<node>
<interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession"><arg type="a{sv}" name="options" direction="in"/>
    <arg type="o" name="handle" direction="out"/></method>
  <method name="BindShortcuts"><arg type="o" name="session_handle" direction="in"/>
    <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
    <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="request_handle" direction="out"/></method>
  <method name="ListShortcuts"><arg type="o" name="session_handle" direction="in"/>
    <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="request_handle" direction="out"/></method>
  <signal name="Activated"><arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
    <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/></signal>
  <signal name="Deactivated"><arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
    <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/></signal>
  <signal name="ShortcutsChanged"><arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/></signal>
  <property name="version" type="u" access="read"/>
</interface>
<interface name="org.freedesktop.portal.Session">
  <method name="Close"/>
  <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
  <property name="version" type="u" access="read"/>
</interface>
<interface name="org.freedesktop.portal.Request">
  <method name="Close"/>
  <signal name="Response"><arg type="u" name="response"/><arg type="a{sv}" name="results"/></signal>
</interface>
</node>"""

log = open(sys.argv[1], "a", buffering=1)
refused = set()
args = sys.argv[2:]
while args:
    if args[0] == "--refuse":
        refused.add(args[1])
        args = args[2:]
    else:
        sys.exit(f"unknown argument {args[0]}")

node = Gio.DBusNodeInfo.new_for_xml(XML)
shortcuts_iface, session_iface, request_iface = node.interfaces
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
sessions = {}   # path -> {"owner": sender, "bound": None or {id: trigger}, "registration": id, "open": bool}
order = []      # session paths in the order they bound
clock = [0]


def write(record):
    log.write(json.dumps(record) + "\n")


def sender_part(sender):
    return sender.lstrip(":").replace(".", "_")


def no_call(conn, sender, path, iface, method, params, invocation):
    invocation.return_value(None)


def answer_later(path, code, results):
    """The Request at `path` exists until it has answered, just after the method's reply."""
    registration = bus.register_object(path, request_iface, no_call, None, None)

    def respond():
        bus.emit_signal(None, path, "org.freedesktop.portal.Request", "Response",
                        GLib.Variant("(ua{sv})", (code, results)))
        bus.unregister_object(registration)
        return False
    GLib.idle_add(respond)


def close_session(path):
    session = sessions.get(path)
    if not session or not session["open"]:
        return
    session["open"] = False
    bus.unregister_object(session["registration"])
    write({"call": "Close", "session": path})


def session_call(conn, sender, path, iface, method, params, invocation):
    if sessions.get(path, {}).get("owner") != sender:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed", "not your session")
        return
    close_session(path)
    invocation.return_value(None)


def portal_call(conn, sender, path, iface, method, params, invocation):
    if method == "CreateSession":
        (options,) = params.unpack()
        token = options.get("handle_token", f"t{len(sessions)}")
        session_path = f"{PATH}/session/{sender_part(sender)}/{options.get('session_handle_token', token)}"
        request_path = f"{PATH}/request/{sender_part(sender)}/{token}"
        registration = bus.register_object(session_path, session_iface, session_call, None, None)
        sessions[session_path] = {"owner": sender, "bound": None, "registration": registration, "open": True}
        write({"call": "CreateSession", "session": session_path})
        invocation.return_value(GLib.Variant("(o)", (request_path,)))
        answer_later(request_path, 0, {"session_handle": GLib.Variant("s", session_path)})
    elif method == "BindShortcuts":
        session_path, shortcuts, _parent, options = params.unpack()
        session = sessions.get(session_path)
        if not session or not session["open"] or session["owner"] != sender:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such session")
            return
        if session["bound"] is not None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "shortcuts are bound once a session")
            return
        request_path = f"{PATH}/request/{sender_part(sender)}/{options.get('handle_token', 'bind')}"
        asked = [(sid, details.get("preferred_trigger", "")) for sid, details in shortcuts]
        session["bound"] = {sid: trigger for sid, trigger in asked if trigger not in refused}
        order.append(session_path)
        write({"call": "BindShortcuts", "session": session_path, "shortcuts": asked})
        invocation.return_value(GLib.Variant("(o)", (request_path,)))
        results = [(sid, {"description": GLib.Variant("s", sid), "trigger_description": GLib.Variant("s", trigger)})
                   for sid, trigger in session["bound"].items()]
        answer_later(request_path, 0, {"shortcuts": GLib.Variant("a(sa{sv})", results)})
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", method)


def portal_property(conn, sender, path, iface, name):
    return GLib.Variant("u", 1)


def emit(member, session_path, trigger):
    bound = sessions[session_path]["bound"] or {}
    for sid, bound_trigger in bound.items():
        if bound_trigger == trigger:
            clock[0] += 1
            bus.emit_signal(None, PATH, "org.freedesktop.portal.GlobalShortcuts", member,
                            GLib.Variant("(osta{sv})", (session_path, sid, clock[0], {})))
            return True
    return False


def on_command(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    verb, trigger = line.split()[:2]  # then the test's number for the command
    open_sessions = [p for p in order if sessions[p]["open"]]
    closed = [p for p in order if not sessions[p]["open"]]
    if verb in ("press", "release") and open_sessions:
        emit("Activated" if verb == "press" else "Deactivated", open_sessions[-1], trigger)
    elif verb == "release-closed" and closed:
        emit("Deactivated", closed[-1], trigger)
    bus.flush_sync(None)
    write({"done": line.strip()})
    print(line.strip(), flush=True)  # for a reader that waits on the pipe rather than the log
    return True


bus.register_object(PATH, shortcuts_iface, portal_call, portal_property, None)
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                               lambda *_: write({"owned": True}), lambda *_: sys.exit(3))
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_command)
loop.run()
