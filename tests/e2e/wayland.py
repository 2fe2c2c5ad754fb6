"""Brivel on a Wayland session: a private Weston (headless backend) and no X server. The program
runs on GDK's Wayland backend; its window, the tray, a second launch and the window geometry
work there, and its global keybinds go through the desktop portal.

The portal's global shortcuts are spoken by a stand-in of the test's own (portal/shortcuts_portal.py):
Debian bookworm's xdg-desktop-portal has no GlobalShortcuts frontend to run here."""

import json
import subprocess
from pathlib import Path

import badge
import services
import tray
from harness import (GI_PYTHON, SCREEN_H, SCREEN_W, STATE_FILE, check, check_eq, holds_for, main,
                     state_record, table, toplevels, tray_item, wait_for_value, wait_until)

APP_ENTRY_NAME = "Brivel"  # Brivel.desktop
PORTAL_SCRIPT = Path(__file__).parent / "portal" / "shortcuts_portal.py"
SHOWN_TIMEOUT = 30


def shown(app):
    """The compositor shows the program's main window, and the program's window is a Wayland one."""
    record = app.window("main") or {}
    return record.get("wayland") and record.get("mapped") and any(pid == app.pid for pid, _, _ in toplevels())


def hidden(app):
    record = app.window("main")
    return (app.alive() and record is not None and record.get("visible") is False
            and not any(pid == app.pid for pid, _, _ in toplevels()))


def wait_shown(app, what):
    wait_until(lambda: shown(app), SHOWN_TIMEOUT, what)


def close_main(app):
    """A close request, as the page's own title bar makes it."""
    app.eval("window.__BRIVEL__.window.getCurrentWindow().close(); return true")


def window_tray_and_second_launch(s):
    app = s.launch()
    wait_shown(app, "the main window on the compositor")
    check(app.window("main")["xid"] == 0, "the main window is no X11 window")
    mine = [(title, app_id) for pid, title, app_id in toplevels() if pid == app.pid]
    check_eq(mine, [("Brivel", APP_ENTRY_NAME)], "the main window's title and application id")
    app.wait_mounted()

    check_eq(app.eval("return await window.__BRIVEL__.core.invoke('overlay_supported', {})"), False,
             "overlay_supported on Wayland")

    item = tray_item(app)
    close_main(app)
    wait_until(lambda: hidden(app), SHOWN_TIMEOUT, "the window to go to the tray")
    holds_for(lambda: hidden(app), 1.0, "the window staying in the tray")
    item.activate()
    wait_shown(app, "the window back from the tray item")
    close_main(app)
    wait_until(lambda: hidden(app), SHOWN_TIMEOUT, "the window to go to the tray")
    item.click_menu("Open Brivel")
    wait_shown(app, "the window back from the tray menu")

    close_main(app)
    wait_until(lambda: hidden(app), SHOWN_TIMEOUT, "the window to go to the tray again")
    env = s.env()
    env["XDG_ACTIVATION_TOKEN"] = "launcher-token"
    second = s.launch(["--autostart"], env=env)
    check_eq(second.wait_exit(), 0, "the second launch's exit code")
    wait_shown(app, "the window back from a second launch")
    check(app.alive(), "the first instance keeps running")
    item.click_menu("Quit Brivel")
    check_eq(app.wait_exit(), 0, "the exit code after Quit")


def geometry_case(s, row):
    """Size and maximized state are kept; the saved position stays for X11; none is made up."""
    if row["saved"] is not None:
        s.write_state({"main": row["saved"]})
    app = s.launch()
    wait_shown(app, "the main window")
    expected = row["expected"]
    wait_for_value(lambda: app.window("main")["maximized"], expected["maximized"], SHOWN_TIMEOUT,
                   "the maximized state")
    if not expected["maximized"]:
        wait_for_value(lambda: (app.window("main")["width"], app.window("main")["height"]),
                       (expected["width"], expected["height"]), SHOWN_TIMEOUT, "the restored size")
    check_eq(app.terminate(), 0, "the exit code")
    record = s.read_state()
    for key, value in expected.items():
        check_eq(record[key], value, f"{key} in {STATE_FILE}")


GEOMETRY = {
    "size_and_position_kept": {
        "saved": state_record(width=1000, height=700, x=123, y=45),
        "expected": {"width": 1000, "height": 700, "x": 123, "y": 45, "prev_x": 123, "prev_y": 45,
                     "maximized": False}},
    "maximized_kept": {
        "saved": dict(state_record(width=1000, height=700, x=-300, y=2000, maximized=True), prev_x=50, prev_y=60),
        "expected": {"width": 1000, "height": 700, "x": -300, "y": 2000, "prev_x": 50, "prev_y": 60,
                     "maximized": True}},
    # No position was ever known: the one an X11 session would give the window (centred), not 0, 0.
    "first_start_centred": {
        "saved": None,
        "expected": {"width": 1280, "height": 800, "x": (SCREEN_W - 1280) // 2, "y": (SCREEN_H - 800) // 2,
                     "maximized": False}},
}


# ---- global keybinds through the portal --------------------------------------------------------

class Portal:
    """The stand-in portal: its log of calls, and the keys it reports."""

    def __init__(self, session, refuse=(), stdout=subprocess.DEVNULL):
        self.log = session.tmp / "portal.log"
        self.log.touch()
        argv = [GI_PYTHON, str(PORTAL_SCRIPT), str(self.log)]
        for trigger in refuse:
            argv += ["--refuse", trigger]
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=stdout, text=True, start_new_session=True)
        session.helpers.append(self.proc)
        self.commands = 0
        wait_until(lambda: {"owned": True} in self.records(), 20, "the portal stand-in to own its name")

    def records(self):
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def calls(self, name):
        return [r for r in self.records() if r.get("call") == name]

    def send(self, command):
        """Has the portal report a key and waits until it has sent the signal."""
        self.commands += 1
        line = f"{command} {self.commands}"  # numbered: each command has its own acknowledgement
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        wait_until(lambda: {"done": line} in self.records(), 20, f"the portal to {command}")


LISTEN_JS = """
window.__keybinds = [];
await window.__BRIVEL__.event.listen('keybind', e => window.__keybinds.push(e.payload));
return true
"""


def set_keybinds(app, binds):
    return app.eval("return await window.__BRIVEL__.core.invoke('set_keybinds', %s)"
                    ".then(value => ({ok: value}), error => ({error: String(error)}))"
                    % json.dumps({"binds": [{"action": a, "keys": k} for a, k in binds]}))


def received(app):
    return app.eval("return window.__keybinds")


def start_with_portal(s, refuse=()):
    portal = Portal(s, refuse)
    app = s.launch()
    wait_shown(app, "the main window")
    app.wait_mounted()
    check(app.eval(LISTEN_JS), "listening to keybind events")
    return portal, app


def press(portal, trigger):
    portal.send(f"press {trigger}")


def release(portal, trigger):
    portal.send(f"release {trigger}")


def binding_refusals_and_presses(s):
    portal, app = start_with_portal(s, refuse=["CTRL+SHIFT+y"])
    answer = set_keybinds(app, [("ptt", "Ctrl+KeyM"), ("mute", "Ctrl+Shift+KeyY"), ("bad", "Ctrl+Nothing"),
                                ("again", "Control+M"), ("deafen", "F7")])
    check_eq(answer, {"ok": ["Ctrl+Shift+KeyY", "Ctrl+Nothing", "Control+M"]},
             "set_keybinds: the refused, the invalid and the repeated key, in order")
    binds = portal.calls("BindShortcuts")
    check_eq(len(binds), 1, "one binding for the list")
    check_eq(binds[0]["shortcuts"], [["Ctrl+KeyM", "CTRL+m"], ["Ctrl+Shift+KeyY", "CTRL+SHIFT+y"], ["F7", "F7"]],
             "the shortcuts offered, each with its key as the preferred trigger")

    press(portal, "CTRL+m")
    press(portal, "CTRL+m")  # the desktop reporting a held key again is no second press
    release(portal, "CTRL+m")
    press(portal, "F7")
    release(portal, "F7")
    wait_for_value(lambda: received(app), [{"action": "ptt", "down": True}, {"action": "ptt", "down": False},
                                           {"action": "deafen", "down": True}, {"action": "deafen", "down": False}],
                   20, "press and release of both keys on the page")

    # An empty list lets the desktop's session go.
    check_eq(set_keybinds(app, []), {"ok": []}, "set_keybinds with an empty list")
    wait_until(lambda: len(portal.calls("Close")) == 1, 20, "the session to be closed")
    check_eq(len(portal.calls("BindShortcuts")), 1, "no binding for an empty list")


def toggle_key(s):
    portal, app = start_with_portal(s)
    check_eq(set_keybinds(app, [("toggle_window", "Ctrl+Shift+KeyB")]), {"ok": []}, "set_keybinds")
    close_main(app)
    wait_until(lambda: hidden(app), SHOWN_TIMEOUT, "the window to go to the tray")
    press(portal, "CTRL+SHIFT+b")
    release(portal, "CTRL+SHIFT+b")
    wait_shown(app, "the window shown by the toggle key")
    holds_for(lambda: received(app) == [], 1.0, "no keybind event for the toggle key")


def rebinding_while_held(s):
    portal, app = start_with_portal(s)
    binds = [("ptt", "Ctrl+KeyM")]
    check_eq(set_keybinds(app, binds), {"ok": []}, "set_keybinds")
    press(portal, "CTRL+m")
    wait_for_value(lambda: received(app), [{"action": "ptt", "down": True}], 20, "the press")
    # The list again while the key is down: its session ends, and with it the press.
    check_eq(set_keybinds(app, binds), {"ok": []}, "set_keybinds again")
    check_eq(len(portal.calls("BindShortcuts")), 2, "the list bound anew")
    check_eq(len(portal.calls("Close")), 1, "the first session closed")
    wait_for_value(lambda: received(app), [{"action": "ptt", "down": True}, {"action": "ptt", "down": False}], 20,
                   "the held key released with its session")
    portal.send("release-closed CTRL+m")  # a late word from the closed session
    press(portal, "CTRL+m")
    release(portal, "CTRL+m")
    wait_for_value(lambda: received(app), [{"action": "ptt", "down": True}, {"action": "ptt", "down": False},
                                           {"action": "ptt", "down": True}, {"action": "ptt", "down": False}],
                   20, "the key working in the new session, the closed one's release ignored")


CASES = {
    "window_tray_and_second_launch": window_tray_and_second_launch,
    # The cases of the desktop parts that need no X server, as they run on X11.
    "tray_item_at_start": tray.item_at_start,
    "tray_labels_follow_the_page": tray.labels_follow_the_page,
    "tray_signals_only_for_changes": tray.signals_only_for_changes,
    "tray_watcher_after_start": tray.watcher_after_start,
    "tray_watcher_before_start": tray.watcher_before_start,
    "launcher_count": badge.launcher_count,
    "notification_server_replaced": services.server_replaced,
    **table("geometry", GEOMETRY, geometry_case),
    "keybinds_binding_refusals_and_presses": binding_refusals_and_presses,
    "keybinds_toggle_key": toggle_key,
    "keybinds_rebinding_while_held": rebinding_while_held,
}

if __name__ == "__main__":
    main(CASES, wayland=True)
