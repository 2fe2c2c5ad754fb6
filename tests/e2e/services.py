"""The desktop services behind the page's commands: the login autostart entry and the
start-minimized marker, links through the default handler, notifications and the attention
request; and the icons the desktop shows for the program. Every case drives the commands from the
main page, as the settings screen does."""

import json
import os
import re
import shutil
import stat
import subprocess
from pathlib import Path

from harness import (GI_PYTHON, SETTLE, App, check, check_eq, client_list, executable_of, holds_for,
                     main, net_wm_state, run, screenshot, table, wait_for_value, wait_until, window_pid)

ENTRY = "Brivel.desktop"


def invoke(app, command, args="{}"):
    """Calls a command from the main page; {"ok": value} or {"error": text}."""
    return app.eval(f"return await window.__BRIVEL__.core.invoke({command!r}, {args})"
                    ".then(value => ({ok: value}), error => ({error: String(error)}))")


def set_launch(app, autostart, minimized):
    return invoke(app, "set_launch", json.dumps({"autostart": autostart, "minimized": minimized}))


def entry_path(s):
    return s.config_home / "autostart" / ENTRY


def validate(path):
    result = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True, timeout=30)
    check(result.returncode == 0 and not result.stdout.strip(),
          f"desktop-file-validate {path}: {result.stdout}{result.stderr}\n{path.read_text()}")


# ---- the login autostart entry ----------------------------------------------

def autostart_entry(s):
    app = s.launch()
    app.wait_mounted()
    check_eq(invoke(app, "get_autostart"), {"ok": False}, "get_autostart on a fresh profile")
    check_eq(set_launch(app, True, False), {"ok": True}, "set_launch on")
    entry = entry_path(s)
    validate(entry)
    # Shown by session managers as the packaged entry shows the program.
    keys = dict(line.split("=", 1) for line in entry.read_text().splitlines() if "=" in line)
    check_eq((keys.get("Icon"), keys.get("Comment")),
             ("com.tolvarenco.brivel", "Tray, shortcuts and settings for a self-hosted chat and voice service"),
             "the entry's icon and comment")
    check_eq(invoke(app, "get_autostart"), {"ok": True}, "get_autostart with the entry")
    check(not s.marker.exists(), "the marker appeared although minimized is false")

    # A desktop turns an entry off by keeping it with one of these set.
    written = entry.read_text()
    for off in ("Hidden=true", "X-GNOME-Autostart-enabled=false"):
        entry.write_text(written.replace("X-GNOME-Autostart-enabled=true", off))
        check_eq(invoke(app, "get_autostart"), {"ok": False}, f"get_autostart with {off}")
    check_eq(set_launch(app, True, False), {"ok": True}, "set_launch on over a disabled entry")
    check_eq(invoke(app, "get_autostart"), {"ok": True}, "get_autostart after turning it on again")

    check_eq(set_launch(app, False, False), {"ok": True}, "set_launch off")
    check(not entry.exists(), "the entry is still there after set_launch off")
    check_eq(invoke(app, "get_autostart"), {"ok": False}, "get_autostart after set_launch off")
    leftovers = [p.name for p in entry.parent.iterdir()]
    check_eq(leftovers, [], "files left in the autostart folder")


class Started(App):
    """A copy of the program that the desktop started from the autostart entry (`gio launch`), so
    not a child of ours: found by its executable, ended by its process id."""

    def __init__(self, session, index, pid, probe_path, out_path, err_path):
        self.session, self.pid, self.probe_path = session, pid, probe_path
        self.out_path, self.err_path = out_path, err_path
        self.argv = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:-1]
        self.proc = self
        self.returncode = None
        self._probe = None

    def poll(self):  # stands in for Popen.poll: None while the process runs
        try:
            state = Path(f"/proc/{self.pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        except OSError:
            state = "gone"
        return None if state not in ("Z", "X", "gone") else 0

    def kill(self):
        self._drop_probe()
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass


def launch_from_entry(s, program):
    """Starts the entry the way a desktop does at login and answers the program it started."""
    index = len(s.apps)
    probe = s.tmp / f"probe-{index}.sock"
    out, err = s.tmp / f"app-{index}.out", s.tmp / f"app-{index}.err"
    env = s.env()
    env["BRIVEL_TEST_PROBE"] = str(probe)
    before = set(Path("/proc").iterdir())
    with open(out, "wb") as o, open(err, "wb") as e:
        subprocess.run(["gio", "launch", str(entry_path(s))], env=env, stdout=o, stderr=e, timeout=30, check=True)

    # Started once its command line is there too: in the middle of exec the process already shows
    # the new executable while its arguments are still being laid out (the command line reads empty).
    def started():
        for entry in Path("/proc").iterdir():
            if entry.name.isdigit() and entry not in before and executable_of(int(entry.name)) == program:
                try:
                    if (entry / "cmdline").read_bytes():
                        return int(entry.name)
                except OSError:
                    pass
        return None

    app = Started(s, index, wait_until(started, 30, f"{program} to be started from the entry"), probe, out, err)
    s.apps.append(app)
    return app


# (program path in a folder of these characters, run as an AppImage, start-minimized marker kind)
ROUND_TRIP = {
    "spaces_and_quotes_marker_file": ("it's a \"quoted\" dir", False, "file"),
    "percent_dollar_backtick_backslash_marker_directory": ("100% $HOME `id` back\\slash", False, "dir"),
    "appimage_without_marker": ("my apps (x86)", True, None),
    "tab_in_the_path": ("tab\there", False, None),
}


def autostart_round_trip(s, row):
    folder, as_appimage, marker = row
    program = s.tmp / folder / "Brivel copy"
    program.parent.mkdir()
    shutil.copy2(s.binary, program)
    env = s.env()
    old_umask = os.umask(0o027)  # the program's, from its start
    try:
        if as_appimage:
            env["APPIMAGE"] = str(program)  # the running binary is the original; the entry must not be
            app = s.launch(env=env)
        else:
            app = s.launch(binary=str(program), env=env)
    finally:
        os.umask(old_umask)
    app.wait_mounted()
    fresh = not s.config_dir.exists()
    check_eq(set_launch(app, True, marker is not None), {"ok": True}, "set_launch")
    validate(entry_path(s))
    if marker:
        check(s.marker.is_file() and s.marker.stat().st_size == 0, "the marker is not an empty file")
        check(fresh, "the configuration folder existed before set_launch")
        check_eq(oct(stat.S_IMODE(s.config_dir.stat().st_mode)), oct(0o750),
                 "the configuration folder's mode under umask 027")
        if marker == "dir":
            s.marker.unlink()
            s.marker.mkdir()
    else:
        check(not s.marker.exists(), "a marker although minimized is false")
    check_eq(app.terminate(), 0, "exit code of the first copy")

    started = launch_from_entry(s, str(program))
    check_eq(started.argv, [str(program).encode(), b"--autostart"], "the command line the entry started")
    if marker:
        started.check_stays_hidden(f"started from the entry with a marker {marker}")
    else:
        started.wait_shown()


def read_only_autostart_folder(s):
    """An autostart folder the program may not write: set_launch answers false and the marker is
    left as it was, on both sides of the switch."""
    folder = s.config_home / "autostart"
    folder.mkdir()
    env = s.env()
    binary, args = s.binary, []
    if os.geteuid() == 0:
        # Root writes anywhere; without these capabilities the folder's mode counts for it too.
        binary, args = "setpriv", ["--inh-caps=-dac_override,-dac_read_search",
                                   "--bounding-set=-dac_override,-dac_read_search", "--", s.binary]
    s.make_marker("file")
    s.marker.write_text("mine")
    folder.chmod(0o555)
    try:
        app = s.launch(args, binary=binary, env=env)
        app.wait_mounted()
        for autostart, minimized in ((True, False), (True, True)):
            check_eq(set_launch(app, autostart, minimized), {"ok": False},
                     f"set_launch {autostart}, {minimized} with a read-only autostart folder")
            check_eq(s.marker.read_text(), "mine", "the marker after a refused set_launch")
        check_eq(invoke(app, "get_autostart"), {"ok": False}, "get_autostart without an entry")
        check_eq(list(folder.iterdir()), [], "files in the read-only folder")

        # An entry that cannot be removed: turning autostart off fails the same way.
        folder.chmod(0o755)
        check_eq(set_launch(app, True, True), {"ok": True}, "set_launch on once the folder is writable")
        folder.chmod(0o555)
        s.marker.write_text("mine again")
        check_eq(set_launch(app, False, False), {"ok": False}, "set_launch off with the entry held")
        check_eq(s.marker.read_text(), "mine again", "the marker after a refused set_launch off")
        check_eq(invoke(app, "get_autostart"), {"ok": True}, "get_autostart with the entry held")
    finally:
        folder.chmod(0o755)


def marker_follows_minimized(s):
    app = s.launch()
    app.wait_mounted()
    for autostart, minimized in ((True, True), (False, False), (False, True), (True, False), (True, False)):
        check_eq(set_launch(app, autostart, minimized), {"ok": True}, f"set_launch {autostart}, {minimized}")
        check_eq(s.marker.exists(), minimized, f"the marker after set_launch {autostart}, {minimized}")
        check_eq(entry_path(s).exists(), autostart, f"the entry after set_launch {autostart}, {minimized}")
    # A folder in the marker's place counts at start-up, but an empty file cannot be written over it.
    s.marker.mkdir()
    check_eq(set_launch(app, True, True), {"ok": False}, "set_launch minimized over a marker folder")
    check(s.marker.is_dir(), "the marker folder was replaced")


# ---- links -------------------------------------------------------------------

RECORDER = """#!/bin/sh
printf '%s\\0' "$@" >> {log}
env | grep '^WEBKIT_SKIA_ENABLE_CPU_RENDERING=' >> {log}.env
"""
HANDLED = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto", "text/html",
           "text/plain"]


def install_default_handler(s):
    """A browser of the test's own, the desktop's default for web links and more: it writes each
    argument it gets, NUL-terminated, to a log. Answers the log."""
    log = s.tmp / "opened.log"
    script = s.tmp / "record-link"
    script.write_text(RECORDER.format(log=log))
    script.chmod(0o755)
    apps = s.home / ".local/share/applications"
    apps.mkdir(parents=True)
    (apps / "brivel-test-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Test Browser\nNoDisplay=true\n"
        f"Exec={script} %u\nMimeType={';'.join(HANDLED)};\n")
    (s.config_home / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"{kind}=brivel-test-browser.desktop\n" for kind in HANDLED))
    return log


def opened(log):
    return log.read_bytes().split(b"\0")[:-1] if log.exists() else []


def open_url(s):
    log = install_default_handler(s)
    app = s.launch()
    app.wait_mounted()
    (s.home / "page.html").write_text("<p>a file the handler would open</p>")
    refused = ["http:/", "HTTP://x", "Https://example.org", "mailto:someone@example.org", "", "page.html",
               "./page.html", str(s.home / "page.html"), "file://" + str(s.home / "page.html"), " https://x"]
    links = ["http://", "https://example.org/a?b=1&c=%20#frag"]
    for url in refused + links:
        check_eq(invoke(app, "open_url", json.dumps({"url": url})), {"ok": None}, f"open_url {url!r}")
    wait_until(lambda: len(opened(log)) >= len(links), 30, "the default handler to receive the links")
    # Refused texts went first; give anything they started time to show up.
    holds_for(lambda: sorted(opened(log)) == sorted(u.encode() for u in links), SETTLE,
              f"the handler receiving exactly {links} (it got {opened(log)})")
    # What the program sets for its own web processes stays out of the handler's environment.
    handler_env = Path(f"{log}.env").read_text()
    check_eq(handler_env, "", "the CPU painting variable the handler got")


# ---- notifications and the attention request --------------------------------

def server_owns_its_name():
    return "true" in run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                          "org.freedesktop.Notifications"])


def start_notification_server(s):
    """dunst on the case's display and bus, and a dbus-monitor watching what reaches it."""
    monitor_log = s.tmp / "notifications.log"
    with open(monitor_log, "wb") as out:
        monitor = subprocess.Popen(
            ["dbus-monitor", "--session", "interface='org.freedesktop.Notifications',member='Notify'",
             "type='method_return',sender='org.freedesktop.Notifications'"],
            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, start_new_session=True)
    s.helpers.append(monitor)
    s.spawn_helper(["dunst"])
    wait_until(server_owns_its_name, 30, "dunst to own org.freedesktop.Notifications")
    wait_until(lambda: monitor_log.exists() and monitor_log.stat().st_size > 0, 30, "dbus-monitor to start")
    return monitor_log


def notifications(monitor_log):
    """(strings of each Notify call, whether the server answered it) as dbus-monitor saw them, for
    the calls it has written out whole (up to the last argument, the expiry time: a 1 MiB body
    reaches the log in pieces). The program asks for no answer, so a server that follows the flag
    gives none."""
    calls, current = [], None
    for line in monitor_log.read_text(errors="replace").splitlines():
        if line.startswith("method call") and "member=Notify" in line:
            current = {"strings": [], "serial": line.split("serial=")[1].split()[0], "answered": False,
                       "whole": False}
            calls.append(current)
        elif line.startswith("method return"):
            serial = line.split("reply_serial=")[1].split()[0]
            for call in calls:
                if call["serial"] == serial:
                    call["answered"] = True
            current = None
        elif current is not None and line.strip().startswith("string "):
            current["strings"].append(line.strip()[len("string \""):-1])
        elif current is not None and line.strip().startswith("int32 "):
            current["whole"] = True
            current = None
    return [(call["strings"], call["answered"]) for call in calls if call["whole"]]


def urgent(xid):
    hints = run(["xprop", "-id", str(xid), "WM_HINTS"])
    state = "_NET_WM_STATE_DEMANDS_ATTENTION" in net_wm_state(xid)
    return "urgency hint" in hints.lower() or state


def notify(app, flash):
    args = {"title": "Title <b>1</b>", "body": "a < b & <i>c</i>"}
    if flash != "absent":
        args["flash"] = flash
    return invoke(app, "notify", json.dumps(args))


def notify_and_attention(s):
    monitor_log = start_notification_server(s)
    app = s.launch()
    xid = app.wait_shown()
    app.wait_mounted()
    wait_until(lambda: (active := run(["xprop", "-root", "_NET_ACTIVE_WINDOW"])) and hex(xid)[2:] in active, 30,
               "the main window to have the focus")

    # Focused: the notification shows, the window is left alone.
    check_eq(notify(app, "absent"), {"ok": None}, "notify while focused")
    wait_until(lambda: len(notifications(monitor_log)) == 1, 30, "the first notification")
    strings, _ = notifications(monitor_log)[0]
    # app name, icon, summary, body: the server reads markup in bodies, so the body comes escaped;
    # then the one hint's key (its value is a variant, which the log prints on a line of its own).
    check_eq(strings, ["Brivel", "com.tolvarenco.brivel", "Title <b>1</b>", "a &lt; b &amp; &lt;i&gt;c&lt;/i&gt;",
                       "desktop-entry"], "the Notify call")
    check(f'variant{" " * 13}string "Brivel"' in monitor_log.read_text(), "the desktop-entry hint's value")
    holds_for(lambda: not urgent(xid), 1.0, "no attention request while focused")

    # Another window takes the focus.
    other = s.spawn_helper(["xmessage", "-geometry", "+50+50", "elsewhere"])
    wait_until(lambda: any(window_pid(w) != app.pid for w in client_list())
               and hex(xid)[2:] not in run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]), 30,
               "another window to take the focus")
    check_eq(notify(app, False), {"ok": None}, "notify with flash false")
    wait_until(lambda: len(notifications(monitor_log)) == 2, 30, "the second notification")
    holds_for(lambda: not urgent(xid), SETTLE, "no attention request with flash false")

    for flash in ("absent", None, True):
        check_eq(notify(app, flash), {"ok": None}, f"notify with flash {flash}")
        wait_until(lambda: urgent(xid), 30, f"the attention request with flash {flash}")
        # Coming back to the window answers the request; the next one must show again.
        run(["wmctrl", "-i", "-a", hex(xid)])
        wait_until(lambda: not urgent(xid), 30, "the attention request to end once the window has the focus")
        run(["wmctrl", "-i", "-a", hex(next(w for w in client_list() if window_pid(w) != app.pid))])
        wait_until(lambda: hex(xid)[2:] not in run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]), 30,
                   "the other window to take the focus again")
    # Texts D-Bus cannot carry as they are, and a long one, still reach the server.
    check_eq(invoke(app, "notify", "{title: 'a\\u0000b', body: 'x'.repeat(1 << 20), flash: false}"),
             {"ok": None}, "notify with a NUL and a 1 MiB body")
    wait_until(lambda: len(notifications(monitor_log)) == 6, 30, "the notification with awkward texts")
    strings, _ = notifications(monitor_log)[5]
    check_eq(strings[2], "a\ufffdb", "the title with the NUL D-Bus cannot carry replaced")
    check_eq(strings[3], "x" * (1 << 20), "the 1 MiB body")
    # The id a server answers with is of no use to the program, so it asks for none: dunst (GDBus)
    # answers only a call that wants an answer. A server still holding its name after the six shows
    # it took them, the 1 MiB one too.
    holds_for(lambda: not any(answered for _, answered in notifications(monitor_log)), SETTLE,
              "no answer to any notification (the calls ask for none)")
    check(server_owns_its_name(), "the server gave its name up")
    check(app.alive(), "the program ended")
    other.kill()


# A notification server that takes the name over from whichever one has it and gives it up to the
# next: argv[1] is its log, argv[2] its capabilities, comma-separated.
REPLACEABLE_SERVER = r"""
import sys
from gi.repository import Gio, GLib
log = open(sys.argv[1], "a", buffering=1)
capabilities = sys.argv[2].split(",")
XML = '''<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
</interface></node>'''
shown = 0
def call(conn, sender, path, iface, method, params, invocation):
    global shown
    if method == "GetCapabilities":
        log.write("capabilities\n")
        invocation.return_value(GLib.Variant("(as)", (capabilities,)))
    else:
        shown += 1
        log.write("notify " + params.unpack()[4] + "\n")
        invocation.return_value(GLib.Variant("(u)", (shown,)))
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.register_object("/org/freedesktop/Notifications", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call)
loop = GLib.MainLoop()
def lost(*_):
    log.write("lost\n")
    loop.quit()
Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                               Gio.BusNameOwnerFlags.ALLOW_REPLACEMENT | Gio.BusNameOwnerFlags.REPLACE,
                               lambda *_: log.write("owned\n"), lost)
loop.run()
"""


def replacing_server(s, name, capabilities):
    log = s.tmp / f"{name}.log"
    log.touch()
    s.spawn_helper([GI_PYTHON, "-c", REPLACEABLE_SERVER, str(log), capabilities])
    wait_until(lambda: "owned" in told(log), 20, f"the {name} server to own the name")
    return log


def told(log):
    return log.read_text().split("\n")[:-1]


def notify_plain(app, times):
    for _ in range(times):
        check_eq(invoke(app, "notify", json.dumps({"title": "t", "body": "a < b", "flash": False})), {"ok": None},
                 "notify")


def server_replaced(s):
    """Whether bodies are markup is asked once per server: one that takes over from another is
    asked again, and bodies follow its answer."""
    first = replacing_server(s, "first", "body,body-markup")
    app = s.launch()
    app.wait_mounted()
    notify_plain(app, 3)
    wait_until(lambda: told(first).count("notify a &lt; b") == 3, 30, "the first server to get three notifications")
    check_eq(told(first), ["owned", "capabilities"] + ["notify a &lt; b"] * 3, "what the first server was asked")

    second = replacing_server(s, "second", "body")
    wait_until(lambda: "lost" in told(first), 20, "the first server to give the name up")
    notify_plain(app, 2)
    wait_until(lambda: told(second).count("notify a < b") == 2, 30, "the second server to get two notifications")
    check_eq(told(second), ["owned", "capabilities"] + ["notify a < b"] * 2, "what the second server was asked")
    check_eq(told(first), ["owned", "capabilities"] + ["notify a &lt; b"] * 3 + ["lost"], "the first server after it")


# ---- the program's icons ---------------------------------------------------------------------

ICONS = Path(__file__).resolve().parents[2] / "desktop/icons"


def window_icon_sizes(s):
    """The main window offers its icon at the sizes task switchers and bars pick from."""
    app = s.launch()
    xid = app.wait_shown()
    app.wait_mounted()

    def sizes():
        out = run(["xprop", "-len", "100000000", "-id", str(xid), "_NET_WM_ICON"], timeout=60)
        return [int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out) if w == h]

    wait_for_value(sizes, [16, 24, 32, 48, 64, 128, 256], 30, "the window's icon sizes")


def purple_pixels(path, box):
    """How many pixels of `box` in the image are of the brand picture's purple end."""
    x, y, w, h = box
    raw = subprocess.run(["convert", str(path), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, timeout=30, check=True).stdout
    return sum(1 for i in range(0, len(raw), 3) if raw[i] > 90 and raw[i + 2] > 90 and raw[i + 1] < 60)


def notification_shows_the_icon(s):
    """dunst finds the program's icon by the name the notification gives, among the icons where
    the package installs them (the theme's folder of 32-pixel application icons here)."""
    apps = s.home / ".local/share/icons/hicolor/32x32/apps"
    apps.mkdir(parents=True)
    shutil.copy(ICONS / "32x32.png", apps / "com.tolvarenco.brivel.png")
    config = s.tmp / "dunstrc"
    config.write_text(f"[global]\n  icon_path = {apps}\n  min_icon_size = 32\n  max_icon_size = 32\n"
                      "  origin = top-right\n  offset = 10x10\n  width = 360\n")
    s.helpers.append(subprocess.Popen(["dunst", "-config", str(config)], env=s.env(), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
    wait_until(server_owns_its_name, 30, "dunst to own org.freedesktop.Notifications")
    app = s.launch()
    app.wait_shown()
    app.wait_mounted()
    # Above the centred main window, where dunst puts its notifications.
    area = (1920 - 420, 0, 420, 120)
    whole = (0, 0, area[2], area[3])
    check_eq(purple_pixels(screenshot(s.tmp / "before.png", area), whole), 0, "purple before the notification")
    check_eq(invoke(app, "notify", json.dumps({"title": "Brivel", "body": "This is what a notification looks like.",
                                                "flash": False})), {"ok": None}, "notify")
    wait_until(lambda: purple_pixels(screenshot(s.tmp / "notification.png", area), whole) >= 20, 30,
               "the program's icon in the notification")


if __name__ == "__main__":
    main({
        "window_icon_sizes": window_icon_sizes,
        "notification_shows_the_icon": notification_shows_the_icon,
        "autostart_entry": autostart_entry,
        **table("autostart_round_trip", ROUND_TRIP, autostart_round_trip),
        "read_only_autostart_folder": read_only_autostart_folder,
        "marker_follows_minimized": marker_follows_minimized,
        "open_url": open_url,
        "notify_and_attention": notify_and_attention,
        "notification_server_replaced": server_replaced,
    })
