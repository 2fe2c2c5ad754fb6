"""The overlay window on a real X server with openbox: laid over the monitor the shell names, click-through
while locked, its shortcut, lock and unlock seen by both pages, a close request that only locks, its
transparent background under a compositor, and see-through changes that leave no memory behind in the overlay
page's process. The page's own commands drive it, as the main view would."""

import json
import re
import subprocess
import sys
from pathlib import Path

from harness import (Failure, check, check_eq, geometry, holds_for, is_mapped, main, process_tree, run, screenshot,
                     table, wait_for_value, wait_until, window_exists)
from keybinds import CONTROL_MASK, Keyboard, hold_keys

OVERLAY_VIEW_JS = "return document.querySelector('[data-view=\"overlay\"]') !== null"

# GDK knows a RandR monitor by its output, and Xvfb has a single output, so no second monitor can be
# made there: the output's one monitor is laid out anew instead, away from the screen's corner and
# smaller than the screen, so that neither the screen's size nor its origin can pass for the monitor's. It lives as long as the
# client that set it, which prints "held" once the server has it.
MONITOR_SCRIPT = r"""
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6"); xrandr = ctypes.CDLL("libXrandr.so.2")
x11.XOpenDisplay.restype = ctypes.c_void_p; x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong; x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong; x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
class Monitor(ctypes.Structure):
    _fields_ = [("name", ctypes.c_ulong), ("primary", ctypes.c_int), ("automatic", ctypes.c_int),
                ("noutput", ctypes.c_int), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("mwidth", ctypes.c_int), ("mheight", ctypes.c_int),
                ("outputs", ctypes.POINTER(ctypes.c_ulong))]
class Resources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("config_timestamp", ctypes.c_ulong), ("ncrtc", ctypes.c_int),
                ("crtcs", ctypes.c_void_p), ("noutput", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong))]
xrandr.XRRGetScreenResourcesCurrent.restype = ctypes.POINTER(Resources)
xrandr.XRRGetScreenResourcesCurrent.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xrandr.XRRSetMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Monitor)]
d = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(d)
output = (ctypes.c_ulong * 1)(xrandr.XRRGetScreenResourcesCurrent(d, root).contents.outputs[0])
x, y, w, h = map(int, sys.argv[1:5])
m = Monitor(name=x11.XInternAtom(d, b"OVERLAY-TEST", 0), primary=1, noutput=1, x=x, y=y, width=w, height=h,
            mwidth=w * 254 // 960, mheight=h * 254 // 960, outputs=output)
xrandr.XRRSetMonitor(d, root, ctypes.byref(m))
x11.XSync(d, 0)
print("held", flush=True)
sys.stdin.read()
"""
MONITOR = (200, 100, 1400, 900)  # even, so that a scale of 2 divides it


def lay_out_monitor(session, area=MONITOR):
    proc = subprocess.Popen([sys.executable, "-c", MONITOR_SCRIPT, *map(str, area)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    session.helpers.append(proc)
    line = proc.stdout.readline()
    check(line.strip() == b"held", f"the monitor could not be laid out: {line!r}")
    listed = run(["xrandr", "--listmonitors"])
    check("OVERLAY-TEST" in listed, f"the server does not list the monitor: {listed}")


def invoke(app, command, args, window="main"):
    """Calls a command from a page; {"ok": value} or {"error": text}."""
    return app.eval(f"return await window.__BRIVEL__.core.invoke({command!r}, {json.dumps(args)})"
                    ".then(value => ({ok: value}), error => ({error: String(error)}))", window=window)


def state(enabled=True, visible=True, key="Shift+F1"):
    """An overlay state with one person in the call, the call panel in the middle of the window."""
    return {"enabled": enabled, "visible": visible, "key": key, "lang": "en",
            "call": [{"id": 7, "name": "Ada", "avatar": None, "talking": True, "muted": False}],
            "only_talking": False, "muted": False, "deafened": False, "toasts": [],
            "call_corner": "tl", "msg_corner": "br", "call_at": [0.5, 0.5], "msg_at": None,
            "size": "m", "see_through": 0}


def overlay_set(app, value):
    return invoke(app, "overlay_set", {"state": value})


# Each page writes what it hears to the origin's shared storage, which outlives the overlay's page.
LISTEN_JS = """
const key = 'overlay-test-' + %s;
window.__overlayPointer = 0;
document.addEventListener('mousedown', () => window.__overlayPointer++, true);
await window.__BRIVEL__.event.listen('overlay_unlocked', e =>
    localStorage.setItem(key, JSON.stringify([...JSON.parse(localStorage.getItem(key) || '[]'), e.payload])));
return true
"""


def heard(app):
    """{page: [overlay_unlocked payloads]}, as the two pages heard them."""
    return app.eval("return Object.fromEntries(['main', 'overlay'].map(page =>"
                    " [page, JSON.parse(localStorage.getItem('overlay-test-' + page) || '[]')]))")


def overlay_record(app):
    return app.window("overlay")


def overlay_xid(app):
    return wait_until(lambda: (overlay_record(app) or {}).get("xid"), 30, "the overlay window to exist")


def start(s, env=None, main_shown=True):
    lay_out_monitor(s)
    if not main_shown:
        s.make_marker()  # started minimized from the login entry: the main window is never on screen
    app = s.launch(["--autostart"] if not main_shown else [], env=env)
    app.wait_mounted()
    if main_shown:
        app.wait_shown()
    app.eval(LISTEN_JS % '"main"')
    return app


def show_overlay(app):
    """overlay_set enabled and visible; answers once the overlay page is ready and the window shown."""
    check_eq(overlay_set(app, state()), {"ok": None}, "overlay_set creating the overlay")
    xid = overlay_xid(app)
    wait_until(lambda: app.eval(OVERLAY_VIEW_JS, window="overlay"), 30, "the overlay page to mount")
    wait_until(lambda: is_mapped(xid), 30, "the overlay to be shown once its page is ready")
    app.eval(LISTEN_JS % '"overlay"', window="overlay")
    return xid


def overlay_point(app, xid, selector, what):
    """The screen point in the middle of the first element of the overlay's page that `selector` finds."""
    x, y = wait_until(lambda: app.eval(f"const el = document.querySelector({json.dumps(selector)});"
                                       "if (!el) return null; const r = el.getBoundingClientRect();"
                                       "return r.width > 0 ? [r.x + r.width / 2, r.y + r.height / 2] : null",
                                       window="overlay"), 20, what)
    left, top, _, _ = geometry(xid)
    return int(left + x), int(top + y)


def panel_point(app, xid):
    """The screen point in the middle of the overlay's call panel."""
    return overlay_point(app, xid, ".ov-call", "the call panel to be drawn")


def panel_picture_point(app, xid):
    """The screen point in the middle of the call panel's first picture: unlike the panel's ground, whose
    colour the main window beneath may share, it always shows on the screen."""
    return overlay_point(app, xid, ".ov-call .ov-av", "the call panel's picture to be drawn")


def pointer_counts(app):
    return [app.eval("return window.__overlayPointer", window=w) for w in ("main", "overlay")]


def focused_window():
    return int(run(["xdotool", "getwindowfocus"]).strip())


# ---- placement ----------------------------------------------------------------------------------

def covers_the_monitor(s, row):
    scale, main_shown = row
    env = s.env()
    env["GDK_SCALE"] = str(scale)
    app = start(s, env, main_shown)
    xid = show_overlay(app)
    # The monitor's whole area in device pixels, whatever GTK's scale; a main window that was never
    # on screen has no monitor, and the primary one is taken.
    wait_for_value(lambda: geometry(xid), MONITOR, 20, "the overlay over the monitor")
    check_eq(app.request({"op": "window", "label": "overlay", "ask": "outer"}), list(MONITOR),
             "the overlay's outer place and size as the shell reads them")
    check_eq(app.request({"op": "window", "label": "main", "ask": "current_monitor"}),
             list(MONITOR) if main_shown else None, "the main window's monitor")
    check_eq(app.request({"op": "window", "label": "overlay", "ask": "primary_monitor"}), list(MONITOR),
             "the primary monitor")
    check("_NET_WM_STATE_ABOVE" in run(["xprop", "-id", str(xid), "_NET_WM_STATE"]), "the overlay is not kept above")


def in_place_is_not_moved(s):
    app = start(s)
    xid = show_overlay(app)
    wait_for_value(lambda: geometry(xid), MONITOR, 20, "the overlay over the monitor")
    placed = overlay_record(app)["placements"]
    check(placed > 0, "the overlay was shown without being placed")
    # Hidden and shown again where it already is: neither moved nor resized.
    check_eq(overlay_set(app, state(visible=False)), {"ok": None}, "overlay_set hiding")
    wait_until(lambda: not is_mapped(xid), 20, "the overlay to be hidden")
    check_eq(overlay_set(app, state()), {"ok": None}, "overlay_set showing")
    wait_until(lambda: is_mapped(xid), 20, "the overlay to be shown again")
    check_eq(overlay_record(app)["placements"], placed, "moves and resizes of an overlay already in place")


# ---- click-through and focus --------------------------------------------------------------------

def click_through(s):
    app = start(s)
    main_xid = app.main_xid()
    wait_until(lambda: focused_window() == main_xid, 20, "the main window to have the focus")
    xid = show_overlay(app)
    point = panel_point(app, xid)
    check(focused_window() == main_xid, "the locked overlay took the focus when it was shown")
    # Locked: the click lands in the main window's page, under the panel.
    run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"])
    wait_for_value(lambda: pointer_counts(app), [1, 0], 10, "the click through the locked overlay")
    check(focused_window() != xid, "the locked overlay took the focus from a click")
    # Unlocked: the same click is the overlay's, and the overlay has the focus.
    check_eq(invoke(app, "overlay_unlock", {"on": True}, window="overlay"), {"ok": None}, "overlay_unlock true")
    wait_until(lambda: focused_window() == xid, 10, "the unlocked overlay to take the focus")
    run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"])
    wait_for_value(lambda: pointer_counts(app), [1, 1], 10, "the click on the unlocked overlay")
    # Locked again: through once more, and the focus goes back to the window below.
    check_eq(invoke(app, "overlay_unlock", {"on": False}, window="overlay"), {"ok": None}, "overlay_unlock false")
    wait_until(lambda: focused_window() != xid, 10, "the locked overlay to give up the focus")
    run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"])
    wait_for_value(lambda: pointer_counts(app), [2, 1], 10, "the click through the overlay locked again")
    holds_for(lambda: focused_window() != xid, 1.0, "the locked overlay staying without the focus")


# ---- the whole road -----------------------------------------------------------------------------

def whole_road(s):
    app = start(s)
    keys = Keyboard()
    check_eq(overlay_record(app), None, "the overlay before overlay_set")
    xid = show_overlay(app)
    both = lambda *values: {"main": list(values), "overlay": list(values)}
    # The shortcut unlocks; both pages hear it.
    keys.tap("Shift+F1")
    wait_for_value(lambda: heard(app), both(True), 10, "overlay_unlocked true in both pages")
    # A close request only locks it: it stays on the screen.
    run(["wmctrl", "-i", "-c", hex(xid)])
    wait_for_value(lambda: heard(app), both(True, False), 10,
                   "overlay_unlocked false in both pages after a close request")
    check(is_mapped(xid), "the close request took the overlay off the screen")
    keys.tap("Shift+F1")
    wait_for_value(lambda: heard(app), both(True, False, True), 10, "the shortcut to unlock again")
    # Switched off while unlocked: both pages hear the lock before the window goes.
    check_eq(overlay_set(app, state(enabled=False)), {"ok": None}, "overlay_set disabled")
    wait_until(lambda: overlay_record(app) is None and not window_exists(xid), 20, "the overlay window to go")
    wait_for_value(lambda: heard(app), both(True, False, True, False), 10, "overlay_unlocked false in both pages")
    # Switched on again: a new window and page.
    xid = show_overlay(app)
    check(is_mapped(xid), "the overlay did not come back")


def key_taken(s):
    hold_keys(s, [("KeyM", CONTROL_MASK)])
    app = start(s)
    show_overlay(app)
    for key, answer in (("Ctrl+KeyM", "Ctrl+KeyM"), ("Ctrl+KeyM", "Ctrl+KeyM"), ("F2", None), ("", ""),
                        ("F2", None)):
        check_eq(overlay_set(app, state(key=key)), {"ok": answer}, f"overlay_set with key {key!r}")
    # The free key is the overlay's now: it unlocks.
    Keyboard().tap("F2")
    wait_for_value(lambda: heard(app), {"main": [True], "overlay": [True]}, 10, "the free key unlocking")


# ---- transparency -------------------------------------------------------------------------------

def artefact_dir():
    """Kept after the case, beside the build's test files (CTest runs the cases there)."""
    path = Path.cwd() / "artefacts"
    path.mkdir(parents=True, exist_ok=True)
    return path


def pixel(path, point):
    out = run(["convert", str(path), "-format", f"%[pixel:p{{{point[0]},{point[1]}}}]", "info:"], timeout=30)
    return out.strip()


def still_pixels(shot, points, what):
    """The pixels at `points` once they hold still across two screenshots (into `shot`): a loaded
    machine may still be painting."""
    before = None

    def settled():
        nonlocal before
        now = [pixel(screenshot(shot), point) for point in points]
        held, before = now == before, now
        return held

    wait_until(settled, 30, what, interval=0.5)
    return before


def see_through_under_compositor(s):
    s.spawn_helper(["xcompmgr"])
    app = start(s)
    left, top, width, height = geometry(app.main_xid())
    xid = show_overlay(app)
    panel = panel_picture_point(app, xid)
    check_eq(overlay_set(app, state(visible=False)), {"ok": None}, "overlay_set hiding")
    wait_until(lambda: not is_mapped(xid), 20, "the overlay to be hidden")
    # Points of the main window under the overlay but away from the call panel, in the monitor's middle.
    points = ((left + 40, top + height - 40), (left + width // 4, top + 12), (panel[0], top + height - 12))
    bare = s.tmp / "bare.png"
    still_pixels(bare, points, "the main window to hold still before the overlay is shown")
    check_eq(overlay_set(app, state()), {"ok": None}, "overlay_set showing")
    shot = artefact_dir() / "overlay-compositor.png"
    wait_until(lambda: pixel(screenshot(shot), panel) != pixel(bare, panel), 20,
               "the call panel to be drawn over the main window")
    for point in points:
        check_eq(pixel(shot, point), pixel(bare, point), f"the main window at {point} under the overlay")


def lock_clears_the_screen(s):
    """Locking takes the unlocked look (the dimmed screen, the banner) off the screen, not only out of the
    page: the transparent window's area is drawn anew, so what turned transparent shows what lies under
    it again."""
    s.spawn_helper(["xcompmgr"])
    app = start(s)
    xid = show_overlay(app)
    # A point far from the panel, where the unlocked overlay only dims the screen.
    left, top, width, height = geometry(xid)
    point = (left + width - 30, top + height - 30)
    shot = s.tmp / "overlay.png"
    [clear] = still_pixels(shot, [point], "the locked overlay to hold still on the screen")
    check_eq(invoke(app, "overlay_unlock", {"on": True}, window="overlay"), {"ok": None}, "overlay_unlock true")
    wait_until(lambda: pixel(screenshot(shot), point) != clear, 20, "the screen to be dimmed once unlocked")
    check_eq(invoke(app, "overlay_unlock", {"on": False}, window="overlay"), {"ok": None}, "overlay_unlock false")
    wait_until(lambda: app.eval("return document.querySelector('.ov-dim') === null", window="overlay"), 10,
               "the dimming to leave the overlay's page")
    wait_until(lambda: pixel(screenshot(shot), point) == clear, 20, "the dimmed screen to clear once locked")


def moved_panel_leaves_nothing(s):
    """The see-through overlay is redrawn only where its page shows something: a panel that moves is
    drawn where it went and cleared where it was, and what the page shows anew there is drawn."""
    s.spawn_helper(["xcompmgr"])
    app = start(s)
    xid = show_overlay(app)
    old = panel_picture_point(app, xid)
    check_eq(overlay_set(app, state(visible=False)), {"ok": None}, "overlay_set hiding")
    wait_until(lambda: not is_mapped(xid), 20, "the overlay to be hidden")
    bare = s.tmp / "bare.png"
    [under_old] = still_pixels(bare, [old], "the main window to hold still")
    shot = artefact_dir() / "overlay-moved-panel.png"
    check_eq(overlay_set(app, state()), {"ok": None}, "overlay_set showing")
    wait_until(lambda: pixel(screenshot(shot), old) != under_old, 20, "the call panel to be drawn")
    moved = {**state(), "call_at": [0.05, 0.05]}
    check_eq(overlay_set(app, moved), {"ok": None}, "overlay_set moving the panel")
    new = wait_until(lambda: (lambda p: p if p != old else None)(panel_picture_point(app, xid)), 20,
                     "the call panel to move in the page")
    under_new = pixel(bare, new)
    wait_until(lambda: pixel(screenshot(shot), new) != under_new, 20, "the call panel to be drawn where it went")
    wait_until(lambda: pixel(screenshot(shot), old) == under_old, 20, "the call panel to be cleared where it was")
    # A second person joins: the panel grows, and its new row is drawn.
    grown = {**moved, "call": moved["call"] + [{"id": 8, "name": "Grace", "avatar": None, "talking": False,
                                                "muted": False}]}
    check_eq(overlay_set(app, grown), {"ok": None}, "overlay_set adding a person")
    row = overlay_point(app, xid, ".ov-row:nth-child(2) .ov-av", "the second row to be laid out")
    wait_until(lambda: pixel(screenshot(shot), row) != pixel(bare, row), 20, "the second row to be drawn")


def anonymous_kib(pid):
    """The process's own memory: its share of anonymous pages, which libraries shared with other
    processes do not move."""
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss_Anon:"):
                return int(line.split()[1])
    raise Failure(f"no Pss_Anon for process {pid}")


PANEL_BACKGROUND_JS = "const el = document.querySelector('.ov-in'); return el ? getComputedStyle(el).backgroundColor : null"
SEE_THROUGH_CHANGES = 800
SAMPLE_EVERY = 50


def see_through_changes_keep_memory(s):
    """The see-through may change with every state (the user dragging its slider); the overlay page's
    process must not keep memory for each change it draws. The see-through window is drawn with GL,
    which on a machine without a graphics device grows its pools once, by tens of MiB, when it first
    falls behind: the largest rise between two samples is taken as that and left out, so what is
    judged is what keeps coming with the changes."""
    app = start(s)
    before = set(process_tree(app.pid))
    show_overlay(app)
    pages = [pid for pid in process_tree(app.pid) if pid not in before]
    check_eq(len(pages), 1, "the processes the overlay added (its page's)")

    def see(see_through):
        check_eq(overlay_set(app, {**state(), "see_through": see_through}), {"ok": None}, "overlay_set")
        alpha = 1 - min(see_through, 80) / 100

        def drawn():
            # Reading the panel's colour makes the page work the change in, as drawing it would.
            colour = app.eval(PANEL_BACKGROUND_JS, window="overlay") or ""
            found = re.fullmatch(r"rgba?\(12, 12, 34(?:, ([0-9.]+))?\)", colour)
            return found and abs(float(found.group(1) or 1) - alpha) < 0.01

        wait_until(drawn, 20, f"the panel's background at see-through {see_through}", interval=0.02)

    for see_through in range(81):  # each value once: whatever the page keeps per distinct look
        see(see_through)
    samples = [anonymous_kib(pages[0])]
    for i in range(SEE_THROUGH_CHANGES):
        see(i % 81)
        if (i + 1) % SAMPLE_EVERY == 0:
            samples.append(anonymous_kib(pages[0]))
    rises = [later - earlier for earlier, later in zip(samples, samples[1:])]
    kept = samples[-1] - samples[0] - max(0, *rises)
    check(kept < 4096, f"the overlay page's process kept {kept / 1024:.1f} MiB over {SEE_THROUGH_CHANGES} changes "
                       f"of the see-through (KiB every {SAMPLE_EVERY} changes: {samples})")


CASES = {
    **table("covers_the_monitor", {"scale_1": (1, True), "scale_2": (2, True), "main_never_shown": (1, False)},
            covers_the_monitor),
    "in_place_is_not_moved": in_place_is_not_moved,
    "click_through": click_through,
    "whole_road": whole_road,
    "lock_clears_the_screen": lock_clears_the_screen,
    "key_taken": key_taken,
    "see_through_under_compositor": see_through_under_compositor,
    "moved_panel_leaves_nothing": moved_panel_leaves_nothing,
    "see_through_changes_keep_memory": see_through_changes_keep_memory,
}

if __name__ == "__main__":
    main(CASES)
