"""Global keybinds on a real X server: the page sends its binds, keys are pressed through XTEST as a
keyboard would press them (by physical keycode), and the pages hear "keybind" events; another X
client holding a key, lock keys lit, a German layout, and "toggle_window"."""

import ctypes
import json
import subprocess
import sys

from harness import (GI_PYTHON, active_window, changed_box, check, check_eq, geometry, holds_for, is_mapped, main,
                     net_wm_state, run, screenshot, stop_helper, wait_until)

# Physical keys by their Linux input code; the X keycode of a place is that code + 8.
EVDEV = {"KeyM": 50, "KeyY": 21, "KeyZ": 44, "KeyB": 48, "KeyQ": 16, "Digit1": 2, "F1": 59, "F2": 60,
         "F3": 61, "F5": 63, "Numpad5": 76, "ControlLeft": 29, "ShiftLeft": 42, "AltLeft": 56, "CapsLock": 58,
         "NumLock": 69, "ArrowDown": 108, "Enter": 28}
MODIFIER_KEYS = {"Ctrl": "ControlLeft", "Shift": "ShiftLeft", "Alt": "AltLeft"}


def keycode(code):
    return EVDEV[code] + 8


class Keyboard:
    """A connection of the test's own to the X server that presses keys through XTEST."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.display = self.x11.XOpenDisplay(None)
        check(self.display, "the test could not open the X display")

    def modifier_state(self):
        """The server's modifier mask now, lock modifiers included."""
        window, child, coord, mask = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_int(), ctypes.c_uint()
        self.x11.XQueryPointer(self.display, self.x11.XDefaultRootWindow(self.display), ctypes.byref(window),
                               ctypes.byref(child), ctypes.byref(coord), ctypes.byref(coord), ctypes.byref(coord),
                               ctypes.byref(coord), ctypes.byref(mask))
        return mask.value

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def key(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.display, keycode(code), 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def taps_at_once(self, codes):
        """Presses and releases each key in turn with no wait in between, then waits for the server."""
        for code in codes:
            for down in (1, 0):
                self.xtst.XTestFakeKeyEvent(self.display, keycode(code), down, 0)
        self.x11.XSync(self.display, 0)

    def down(self, accelerator):
        """Presses the modifiers, then the key, of a shortcut text such as Ctrl+KeyM."""
        *mods, key = accelerator.split("+")
        for mod in mods:
            self.key(MODIFIER_KEYS[mod], True)
        self.key(key, True)

    def up(self, accelerator):
        *mods, key = accelerator.split("+")
        self.key(key, False)
        for mod in reversed(mods):
            self.key(MODIFIER_KEYS[mod], False)

    def tap(self, accelerator):
        self.down(accelerator)
        self.up(accelerator)


# Another X client that holds key grabs: ctypes over libX11, so that nothing beyond the system's
# own libraries is needed. It prints "held" once the server has granted every grab.
GRABBER_SCRIPT = r"""
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                         ctypes.c_int, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(d)
for pair in sys.argv[1:]:
    code, mods = map(int, pair.split(":"))
    x11.XGrabKey(d, code, mods, root, 0, 1, 1)
x11.XSync(d, 0)
print("held", flush=True)
sys.stdin.read()
"""
LOCK_MASK, CONTROL_MASK, MOD2_MASK = 2, 4, 16  # MOD2 holds NumLock on the test server


def hold_keys(session, grabs):
    """Starts the other client holding [(code, X modifier mask)]; answers once it holds them."""
    proc = subprocess.Popen([sys.executable, "-c", GRABBER_SCRIPT,
                             *[f"{keycode(code)}:{mask}" for code, mask in grabs]],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    session.helpers.append(proc)
    line = proc.stdout.readline()
    check(line.strip() == b"held", f"the grabbing client did not start: {line!r}")
    return proc


LISTEN_JS = """
window.__keybinds = [];
await window.__BRIVEL__.event.listen('keybind', e => window.__keybinds.push(e.payload));
return true
"""


def set_keybinds(app, binds, window="main"):
    """{"ok": answer} or {"error": text}; binds as [(action, keys)] or any JSON value."""
    if isinstance(binds, list) and all(isinstance(b, tuple) for b in binds):
        binds = [{"action": a, "keys": k} for a, k in binds]
    return app.eval("return await window.__BRIVEL__.core.invoke('set_keybinds', %s)"
                    ".then(value => ({ok: value}), error => ({error: String(error)}))"
                    % json.dumps({"binds": binds}), window=window)


def received(app, window="main"):
    return app.eval("return window.__keybinds", window=window)


def start(s, overlay=False):
    app = s.launch()
    app.wait_mounted()
    app.wait_shown()
    if overlay:
        app.open_overlay()
    for window in ("main", "overlay") if overlay else ("main",):
        app.eval(LISTEN_JS, window=window)
    return app, Keyboard()


def wait_events(app, expected, what, window="main"):
    wait_until(lambda: len(received(app, window)) >= len(expected), 10, what)
    check_eq(received(app, window), expected, what)


def press_and_release_reach_both_pages(s):
    app, keys = start(s, overlay=True)
    check_eq(set_keybinds(app, [("toggle_mute", "Ctrl+KeyM"), ("Toggle_Window", "F2")]), {"ok": []},
             "set_keybinds")
    keys.down("Ctrl+KeyM")
    for window in ("main", "overlay"):
        wait_events(app, [{"action": "toggle_mute", "down": True}], f"the press in {window}", window)
    keys.up("Ctrl+KeyM")
    # An action that differs from the shell's own only in letter case is the page's.
    keys.tap("F2")
    expected = [{"action": "toggle_mute", "down": True}, {"action": "toggle_mute", "down": False},
                {"action": "Toggle_Window", "down": True}, {"action": "Toggle_Window", "down": False}]
    for window in ("main", "overlay"):
        wait_events(app, expected, f"press and release in {window}", window)
    # The key without its modifier, or with one more, is another combination.
    keys.tap("KeyM")
    keys.tap("Ctrl+Shift+KeyM")
    keys.tap("F2")
    wait_events(app, expected + expected[2:], "only the bound combinations")


def held_key_is_one_press(s):
    app, keys = start(s)
    xid = app.main_xid()
    # First make sure that this server repeats a held key at all: a key held over the focused page
    # reaches it again and again.
    wait_until(lambda: active_window() == xid, 10, "the main window to have the focus")
    app.eval("window.__repeats = 0; document.addEventListener('keydown', e => { if (e.repeat) window.__repeats++; });"
             "return 1")
    keys.key("KeyZ", True)
    wait_until(lambda: app.eval("return window.__repeats") >= 2, 10, "the server to repeat a held key")
    keys.key("KeyZ", False)

    check_eq(set_keybinds(app, [("ptt", "Ctrl+KeyQ")]), {"ok": []}, "set_keybinds")
    # The grab that takes the key must not take the focus from the page the user is in.
    app.eval("window.__blurs = 0; window.addEventListener('blur', () => window.__blurs++); return 1")
    keys.down("Ctrl+KeyQ")
    wait_events(app, [{"action": "ptt", "down": True}], "the press")
    # Well past the keyboard's repeat delay: the server repeats the key all the while.
    holds_for(lambda: received(app) == [{"action": "ptt", "down": True}], 1.5, "a single press while held")
    check_eq(app.eval("return [window.__blurs, document.hasFocus()]"), [0, True], "the page's focus while held")
    # Ctrl let go first: the release of the key still belongs to the bind.
    keys.key("ControlLeft", False)
    keys.key("KeyQ", False)
    wait_events(app, [{"action": "ptt", "down": True}, {"action": "ptt", "down": False}], "one release")
    check_eq(app.eval("return [window.__blurs, document.hasFocus()]"), [0, True], "the page's focus after it")


def popup_menu_takes_the_keyboard(s):
    """Our own popup menus grab the keyboard too; their focus change is real and must reach GTK, or the
    menu cannot be driven from the keyboard."""
    app, keys = start(s)
    check_eq(set_keybinds(app, [("ptt", "Ctrl+KeyQ")]), {"ok": []}, "set_keybinds")
    x, y = app.eval("const el = document.querySelector('[data-setting=\"settings.language\"]');"
                    "el.scrollIntoView({block: 'center'}); await new Promise(r => requestAnimationFrame(r));"
                    "const r = el.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]")
    left, top, _, _ = geometry(app.main_xid())
    below = (int(left + x) - 100, int(top + y), 300, 150)
    before = screenshot(s.tmp / "closed.png", below)
    run(["xdotool", "mousemove", str(int(left + x)), str(int(top + y)), "click", "1"])
    # The list opens on the current language (English); the next one down is Türkçe.
    wait_until(lambda: changed_box(before, screenshot(s.tmp / "open.png", below)), 10, "the language list to open")
    keys.tap("ArrowDown")
    keys.tap("Enter")
    wait_until(lambda: app.eval("return document.documentElement.lang") == "tr", 10,
               "the language chosen from the keyboard")


def lock_keys_lit(s):
    app, keys = start(s)
    check_eq(set_keybinds(app, [("mute", "Ctrl+KeyM"), ("next", "Numpad5")]), {"ok": []}, "set_keybinds")
    expected = []
    for lock, mask in (("NumLock", MOD2_MASK), ("CapsLock", LOCK_MASK)):
        keys.tap(lock)
        wait_until(lambda: keys.modifier_state() & mask, 5, f"{lock} to be lit")
        keys.tap("Ctrl+KeyM")
        keys.tap("Numpad5")
        expected += [{"action": "mute", "down": True}, {"action": "mute", "down": False},
                     {"action": "next", "down": True}, {"action": "next", "down": False}]
        wait_events(app, expected, f"the keybinds with {lock} lit")


def toggle_window(s):
    app, keys = start(s)
    xid = app.main_xid()
    check_eq(set_keybinds(app, [("toggle_window", "Ctrl+Alt+KeyB")]), {"ok": []}, "set_keybinds")
    wait_until(lambda: active_window() == xid, 10, "the main window to have the focus")
    # Visible and focused: hidden.
    keys.tap("Ctrl+Alt+KeyB")
    wait_until(lambda: not is_mapped(xid), 10, "the main window to be hidden")
    # Hidden: back, with the focus.
    keys.tap("Ctrl+Alt+KeyB")
    wait_until(lambda: is_mapped(xid) and active_window() == xid, 10, "the main window to come back focused")
    # Minimized: back.
    run(["xdotool", "windowminimize", str(xid)])
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(xid), 10, "the main window to be minimized")
    keys.tap("Ctrl+Alt+KeyB")
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in net_wm_state(xid) and active_window() == xid, 10,
               "the minimized window to come back")
    # Visible without the focus: focused, not hidden.
    other = s.spawn_helper([GI_PYTHON, "-c", "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk;"
                            "w = Gtk.Window(title='other'); w.show(); Gtk.main()"])
    wait_until(lambda: active_window() not in (None, xid), 20, "another window to take the focus")
    keys.tap("Ctrl+Alt+KeyB")
    wait_until(lambda: active_window() == xid, 10, "the unfocused main window to take the focus")
    check(is_mapped(xid), "the unfocused main window was hidden")
    check_eq(received(app), [], "events for toggle_window")
    del other


def key_held_by_another_client(s):
    hold_keys(s, [("KeyM", CONTROL_MASK), ("Digit1", 0)])
    app, keys = start(s)
    check_eq(set_keybinds(app, [("mute", "Ctrl+KeyM"), ("deafen", "F3"), ("leave", "Digit1")]),
             {"ok": ["Ctrl+KeyM", "Digit1"]}, "set_keybinds with two keys held elsewhere")
    keys.tap("F3")
    wait_events(app, [{"action": "deafen", "down": True}, {"action": "deafen", "down": False}],
                "the bind that was free")
    # The page's own start sends the saved binds and names the held ones in one notice.
    app.eval("localStorage.setItem('brivel.voice', %s); setTimeout(() => location.reload(), 0); return 1" % json.dumps(json.dumps(
        {"keybinds": [{"action": "toggle_mute", "keys": "Ctrl+KeyM"}, {"action": "leave_call", "keys": "Digit1"}]})))
    notice = "Another app already uses Ctrl + M, 1 \u2014 pick a different key."
    wait_until(lambda: app.eval("return [...document.querySelectorAll('.toast')].map(t => t.textContent)")
               == [notice], 30, "the notice naming both held keys")


def refused_keys_amid_a_list(s):
    """A list is granted or refused bind by bind even though the server is asked for all of it at
    once: keys held by another client in one lock-key variant are refused with none of their
    variants left grabbed, and the binds around them are registered."""
    other = hold_keys(s, [("KeyM", CONTROL_MASK | MOD2_MASK), ("Digit1", LOCK_MASK)])
    app, keys = start(s)
    check_eq(set_keybinds(app, [("a", "F3"), ("mute", "Ctrl+KeyM"), ("b", "F5"), ("b2", "F5"), ("leave", "Digit1"),
                                ("c", "F1")]),
             {"ok": ["Ctrl+KeyM", "F5", "Digit1"]}, "set_keybinds with held keys and a repeat amid free ones")
    for key in ("F3", "F5", "F1"):
        keys.tap(key)
    wait_events(app, [{"action": action, "down": down} for action in ("a", "b", "c") for down in (True, False)],
                "the binds around the refused ones")
    stop_helper(s, other)
    # Nothing of the refused keys stays with the program: a client that takes every lock-key variant
    # of both gets them (a refused grab would end it before it says so).
    hold_keys(s, [(code, mask | lock) for code, mask in (("KeyM", CONTROL_MASK), ("Digit1", 0))
                  for lock in (0, LOCK_MASK, MOD2_MASK, LOCK_MASK | MOD2_MASK)])


def invalid_list_keeps_keys(s):
    app, keys = start(s)
    check_eq(set_keybinds(app, [("mute", "F1")]), {"ok": []}, "set_keybinds")
    answer = set_keybinds(app, [{"action": "deafen", "keys": "F2"}, 5])
    check_eq(answer, {"error": "invalid args `binds` for command `set_keybinds`: invalid type: integer `5`, "
                               "expected struct Bind"}, "a list with a number in it")
    keys.tap("F2")
    keys.tap("F1")
    wait_events(app, [{"action": "mute", "down": True}, {"action": "mute", "down": False}],
                "the earlier bind, and only it")


def empty_list_releases_all(s):
    app, keys = start(s)
    check_eq(set_keybinds(app, [("mute", "F1"), ("ptt", "Ctrl+KeyM")]), {"ok": []}, "set_keybinds")
    check_eq(set_keybinds(app, [("mute", "F1"), ("ptt", "Ctrl+KeyM")]), {"ok": []}, "the same list again")
    check_eq(set_keybinds(app, []), {"ok": []}, "an empty list")
    keys.tap("F1")
    keys.tap("Ctrl+KeyM")
    holds_for(lambda: received(app) == [], 1.0, "no events after the empty list")
    # Released for good: another client may take the keys now.
    hold_keys(s, [("F1", 0), ("KeyM", CONTROL_MASK)])


def german_layout_physical_key(s):
    run(["setxkbmap", "de"])
    app, keys = start(s)
    check_eq(set_keybinds(app, [("y_place", "KeyY"), ("z_place", "KeyZ")]), {"ok": []}, "set_keybinds")
    # On a German keyboard the key labelled Y sits where the US one has Z, and the other way round.
    run(["xdotool", "key", "y"])
    run(["xdotool", "key", "z"])
    wait_events(app, [{"action": "z_place", "down": True}, {"action": "z_place", "down": False},
                      {"action": "y_place", "down": True}, {"action": "y_place", "down": False}],
                "each bind at its physical place")


class XClients:
    """The X server's clients through its X-Resource extension (libXRes), as a tool like xrestop
    sees them: which process each connection belongs to, what it owns, and ending one."""

    class ClientQuery(ctypes.Structure):  # which clients, and what to tell of them
        _fields_ = [("client", ctypes.c_ulong), ("mask", ctypes.c_uint)]

    class IdValue(ctypes.Structure):
        _fields_ = [("client_and_mask", ctypes.c_ulong * 2), ("length", ctypes.c_long), ("value", ctypes.c_void_p)]

    class Type(ctypes.Structure):
        _fields_ = [("resource_type", ctypes.c_ulong), ("count", ctypes.c_uint)]

    PID_MASK = 2

    def __init__(self, keyboard):
        self.x11, self.display = keyboard.x11, keyboard.display
        self.xres = ctypes.CDLL("libXRes.so.1")
        self.xres.XResQueryClientIds.argtypes = [ctypes.c_void_p, ctypes.c_long, ctypes.POINTER(self.ClientQuery),
                                                 ctypes.POINTER(ctypes.c_long),
                                                 ctypes.POINTER(ctypes.POINTER(self.IdValue))]
        self.xres.XResClientIdsDestroy.argtypes = [ctypes.c_long, ctypes.POINTER(self.IdValue)]
        self.xres.XResQueryClientResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_int),
                                                       ctypes.POINTER(ctypes.POINTER(self.Type))]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XKillClient.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFree.argtypes = [ctypes.c_void_p]

    def of_process(self, pid):
        """The resource bases of the connections that process pid holds."""
        query, count, ids = self.ClientQuery(0, self.PID_MASK), ctypes.c_long(), ctypes.POINTER(self.IdValue)()
        check(self.xres.XResQueryClientIds(self.display, 1, ctypes.byref(query), ctypes.byref(count),
                                           ctypes.byref(ids)) == 0, "XResQueryClientIds failed")
        bases = [ids[i].client_and_mask[0] for i in range(count.value)
                 if ids[i].value and ctypes.c_uint32.from_address(ids[i].value).value == pid]
        self.xres.XResClientIdsDestroy(count, ids)
        return bases

    def windows(self, client):
        count, types = ctypes.c_int(), ctypes.POINTER(self.Type)()
        self.xres.XResQueryClientResources(self.display, client, ctypes.byref(count), ctypes.byref(types))
        window = self.x11.XInternAtom(self.display, b"WINDOW", 0)
        owned = sum(types[i].count for i in range(count.value) if types[i].resource_type == window)
        self.x11.XFree(types)
        return owned

    def kill(self, client):
        self.x11.XKillClient(self.display, client)
        self.x11.XSync(self.display, 0)


def shortcut_connection_ended(s):
    """Another client ends the connection the program grabs its keys over (xkill does that to the
    owner of a window; a connection that owns none is ended the same way by its id): the program
    stays up, and the keybinds the page sends next are taken again."""
    app, keys = start(s)
    check_eq(set_keybinds(app, [("mute", "F1")]), {"ok": []}, "set_keybinds")
    clients = XClients(keys)
    # The toolkit's connections own the program's windows; the grabs' own owns none.
    windowless = [c for c in clients.of_process(app.pid) if clients.windows(c) == 0]
    check_eq(len(windowless), 1, "the program's connections that own no window")
    clients.kill(windowless[0])
    wait_until(lambda: windowless[0] not in clients.of_process(app.pid), 10, "the connection to end")
    check_eq(set_keybinds(app, [("mute", "F1"), ("ptt", "Ctrl+KeyM")]), {"ok": []}, "set_keybinds afterwards")
    keys.tap("F1")
    keys.tap("Ctrl+KeyM")
    wait_events(app, [{"action": a, "down": d} for a in ("mute", "ptt") for d in (True, False)],
                "the keys taken again")
    check(app.alive(), "the program ended")


def burst_of_keys(s):
    """Keys pressed faster than the program reads them come many to a read of its connection: every
    press and release reaches the page once and in order, while a listener that throws at every event
    stops neither the listeners after it nor the page's reading."""
    app, keys = start(s)
    app.eval("window.__after = []; const listen = window.__BRIVEL__.event.listen;"
             "await listen('keybind', () => { throw new Error('a faulty listener'); });"
             "await listen('keybind', e => window.__after.push(e.payload)); return 1")
    check_eq(set_keybinds(app, [("a", "F1"), ("b", "F3"), ("c", "Ctrl+KeyM")]), {"ok": []}, "set_keybinds")
    order = ["F1", "F3", "F1", "F1", "F3"] * 8
    keys.taps_at_once(order)
    actions = {"F1": "a", "F3": "b"}
    expected = [{"action": actions[code], "down": down} for code in order for down in (True, False)]
    wait_events(app, expected, "every press and release of the burst")
    # Read on afterwards, one key at a time.
    keys.tap("Ctrl+KeyM")
    expected += [{"action": "c", "down": True}, {"action": "c", "down": False}]
    wait_events(app, expected, "a key after the burst")
    check_eq(app.eval("return window.__after"), expected, "what the listener after the faulty one heard")


CASES = {
    "press_and_release_reach_both_pages": press_and_release_reach_both_pages,
    "held_key_is_one_press": held_key_is_one_press,
    "lock_keys_lit": lock_keys_lit,
    "popup_menu_takes_the_keyboard": popup_menu_takes_the_keyboard,
    "toggle_window": toggle_window,
    "key_held_by_another_client": key_held_by_another_client,
    "refused_keys_amid_a_list": refused_keys_amid_a_list,
    "invalid_list_keeps_keys": invalid_list_keeps_keys,
    "empty_list_releases_all": empty_list_releases_all,
    "german_layout_physical_key": german_layout_physical_key,
    "shortcut_connection_ended": shortcut_connection_ended,
    "burst_of_keys": burst_of_keys,
}

if __name__ == "__main__":
    main(CASES)
