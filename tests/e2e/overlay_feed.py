"""The overlay fed by the main view in the real shell: the settings switch that brings the window, a new
message that becomes a notice in the overlay and expires, the unlock key that holds it, its "Open" button
that brings the main window back on that channel, and the settings notice in a Wayland session. The store
is fed through the test build's door with what the chat and call code would hand it."""

import json

from harness import (active_window, check, check_eq, geometry, is_mapped, main, net_wm_state, run, screenshot, table,
                     wait_for_value, wait_until, window_exists)
from keybinds import Keyboard
from overlay import (LISTEN_JS, OVERLAY_VIEW_JS, artefact_dir, heard, invoke, overlay_point, overlay_record,
                     overlay_xid)

UNAVAILABLE = "The overlay isn't available on Wayland. Linux only lets apps keep a window above games under X11."

ME = 9
CEM = {"id": 3, "username": "cem", "display_name": "Cem"}
DIRECT = {"id": 20, "space_id": None, "name": "", "kind": "direct"}
# A call in a voice channel of a space, with Cem in it: it keeps the overlay on the screen whatever the
# notices do.
CALL = {"user": CEM, "channel": {"id": 10, "space_id": 100, "name": "lounge", "kind": "voice"},
        "voice_states": {"channel": 10, "states": [{"user_id": 3}]}, "call": {"channel": 10}}
# The notice the direct message below makes: author, place, first line that is not blank.
NOTICE = ["Cem", "Direct message", "first line"]

SWITCH = '[data-setting="settings.overlay.enable"] input'
NOTICE_JS = "return document.querySelector('[data-section=\"overlay\"] .setting-notice')?.textContent ?? null"
TOASTS_JS = """return [...document.querySelectorAll('.ov-toast')].map(t =>
    [t.querySelector('b').textContent, t.querySelector('.ov-place').textContent, t.querySelector('.ov-line').textContent])"""
# Keeps, from now on, every notice the overlay's page shows and counts those taken out, however briefly
# either happens: a loaded machine may take longer to look than a notice lives.
WATCH_NOTICES_JS = """
window.__noticesShown = []; window.__noticesRemoved = 0;
const notices = n => n.nodeType !== 1 ? [] : n.matches('.ov-toast') ? [n] : [...n.querySelectorAll('.ov-toast')];
new MutationObserver(records => { for (const r of records) {
    for (const n of r.addedNodes) for (const t of notices(n)) window.__noticesShown.push([t.querySelector('b').textContent,
        t.querySelector('.ov-place').textContent, t.querySelector('.ov-line').textContent]);
    for (const n of r.removedNodes) window.__noticesRemoved += notices(n).length;
} }).observe(document.body, {childList: true, subtree: true});
return true
"""
# Page time past the notice's five seconds, with room for the expiry to reach the overlay's page.
PAST_EXPIRY_MS = 8000


def feed(app, doc):
    """Hands the main view's store what the chat or call code would; answers the page's clock (ms) just
    after the store took it in."""
    return app.eval("dispatchEvent(new CustomEvent('brivel-test-feed', {detail: %s})); return performance.now()"
                    % json.dumps(json.dumps(doc)))


def direct_message(message_id=701):
    return {"message": {"id": message_id, "channel_id": DIRECT["id"], "author_id": CEM["id"],
                        "content": "\n  first line \r\nsecond"}}


def notices(app):
    return app.eval(TOASTS_JS, window="overlay")


def watched(app):
    """[notices shown, notices removed] since WATCH_NOTICES_JS ran in the overlay's page."""
    return app.eval("return [window.__noticesShown, window.__noticesRemoved]", window="overlay")


def notice_area(app, xid):
    """The screen area (x, y, width, height) of the overlay's first notice."""
    x, y, width, height = wait_until(lambda: app.eval(
        "const r = document.querySelector('.ov-toast')?.getBoundingClientRect();"
        "return r && r.width > 0 ? [r.x, r.y, r.width, r.height] : null", window="overlay"), 20, "the notice's place")
    left, top, _, _ = geometry(xid)
    return int(left + x), int(top + y), int(width), int(height)


def colours(path, area):
    """How many distinct colours an area of a screenshot holds."""
    x, y, width, height = area
    return int(run(["convert", str(path), "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-format", "%k", "info:"],
                   timeout=30))


def start(s, env=None):
    app = s.launch(env=env)
    app.wait_mounted()
    app.wait_shown()
    app.eval(LISTEN_JS % '"main"')
    return app


def settings_notice(app):
    return app.eval(NOTICE_JS)


def switch_on(app):
    return app.eval(f"return document.querySelector({json.dumps(SWITCH)}).checked")


def click_switch(app):
    """Clicks the overlay switch of the settings page with the real pointer."""
    x, y = app.eval(f"const el = document.querySelector({json.dumps(SWITCH)});"
                    "el.scrollIntoView({block: 'center'}); await new Promise(r => requestAnimationFrame(r));"
                    "const r = el.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]")
    left, top, _, _ = geometry(app.main_xid())
    run(["xdotool", "mousemove", str(int(left + x)), str(int(top + y)), "click", "1"])


def enable_overlay(app):
    """Turns the overlay on in the settings page once the shell said it can have one. The overlay's window
    has nothing to show yet: it need not have an X11 window."""
    wait_for_value(lambda: settings_notice(app), None, 30, "the shell to say that an overlay is possible")
    check_eq(overlay_record(app), None, "the overlay window before the switch")
    check(not switch_on(app), "the overlay switch is on before it was clicked")
    click_switch(app)
    wait_until(lambda: switch_on(app), 10, "the overlay switch to turn on")
    wait_until(lambda: overlay_record(app), 30, "the overlay window to be created")
    wait_until(lambda: app.eval(OVERLAY_VIEW_JS, window="overlay"), 30, "the overlay page to mount")


def minimize_main(app):
    """Out of the user's way: the main window minimized and its page without the focus."""
    xid = app.main_xid()
    run(["xdotool", "windowminimize", str(xid)])
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(xid), 10, "the main window to be minimized")
    wait_until(lambda: not app.eval("return document.hasFocus()"), 10, "the main page to lose the focus")


def press_overlay_key(app, keys, heard_so_far):
    """Presses the overlay's key, which unlocks or locks it; answers what the main page has heard since it
    started listening."""
    keys.tap("Shift+F1")
    now = heard_so_far + [not heard_so_far[-1] if heard_so_far else True]
    wait_for_value(lambda: heard(app)["main"], now, 10, "the main page to hear the overlay's lock change")
    return now


def start_in_call(s):
    """The overlay on, the main window minimized, a call on the screen: the overlay is shown."""
    app = start(s)
    enable_overlay(app)
    minimize_main(app)
    feed(app, {"me": ME, **CALL})
    xid = overlay_xid(app)
    wait_until(lambda: is_mapped(xid), 20, "the overlay to be shown for the call")
    return app, xid


# ---- the cases -----------------------------------------------------------------------------------

def switch_brings_the_overlay(s):
    app = start(s)
    enable_overlay(app)
    # Neither a call nor a notice: the window waits off the screen.
    xid = overlay_record(app)["xid"]
    check(not xid or not is_mapped(xid), "the overlay is on the screen with nothing to show")
    check_eq(json.loads(app.eval("return localStorage.getItem('brivel.settings')")).get("overlay"), True,
             "the stored setting after the switch")
    # Off again: the window goes.
    click_switch(app)
    wait_until(lambda: not switch_on(app), 10, "the overlay switch to turn off")
    wait_until(lambda: overlay_record(app) is None and not (xid and window_exists(xid)), 20, "the overlay window to go")


def notice_comes_and_goes(s):
    app = start(s)
    enable_overlay(app)
    minimize_main(app)
    app.eval(WATCH_NOTICES_JS, window="overlay")
    feed(app, {"me": ME, "user": CEM, "channel": DIRECT})
    feed(app, direct_message())
    wait_for_value(lambda: watched(app)[0], [NOTICE], 20, "the message's notice in the overlay")
    # It expires; with nothing left to show the window leaves the screen, which it was put on for the notice.
    wait_for_value(lambda: notices(app), [], 30, "the notice to expire")
    check_eq(watched(app), [[NOTICE], 1], "notices shown and removed")
    xid = overlay_xid(app)
    wait_until(lambda: not is_mapped(xid), 20, "the overlay to leave the screen without a notice")
    check(overlay_record(app) is not None, "the overlay window went with its notice")


def unlocked_holds_the_notice(s):
    app, xid = start_in_call(s)
    keys = Keyboard()
    so_far = press_overlay_key(app, keys, [])
    app.eval(WATCH_NOTICES_JS, window="overlay")
    fed_at = feed(app, {"user": CEM, "channel": DIRECT, **direct_message()})
    wait_for_value(lambda: notices(app), [NOTICE], 20, "the message's notice in the overlay")

    def still_there_past_expiry():
        check_eq(notices(app), [NOTICE], "the notice while the overlay is unlocked")
        return app.eval("return performance.now()") >= fed_at + PAST_EXPIRY_MS

    wait_until(still_there_past_expiry, 60, "the main page's clock to pass the notice's expiry", interval=0.2)
    check_eq(watched(app), [[NOTICE], 0], "notices shown and removed while the overlay was unlocked")
    # On the screen, not only in the page: the notice's place holds its picture and text.
    area = notice_area(app, xid)
    shot = artefact_dir() / "overlay-notice.png"
    wait_until(lambda: colours(screenshot(shot), area) > 8, 20, "the notice to be drawn on the screen")
    # Locked again, its time is long over: it goes.
    press_overlay_key(app, keys, so_far)
    wait_for_value(lambda: notices(app), [], 30, "the held notice to expire once locked")


def open_from_notice(s):
    app, xid = start_in_call(s)
    main_xid = app.main_xid()
    keys = Keyboard()
    so_far = press_overlay_key(app, keys, [])
    feed(app, {"user": CEM, "channel": DIRECT, **direct_message(702)})
    check_eq(app.eval("return document.querySelector('.app-main').getAttribute('data-channel')"), None,
             "the main view's channel before the click")
    point = overlay_point(app, xid, ".ov-toast .ov-open", "the notice's open button")
    run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"])
    wait_for_value(lambda: app.eval("return document.querySelector('.app-main').getAttribute('data-channel')"),
                   str(DIRECT["id"]), 20, "the main view to select the notice's channel")
    wait_until(lambda: is_mapped(main_xid) and "_NET_WM_STATE_HIDDEN" not in net_wm_state(main_xid), 20,
               "the main window to come back on the screen")
    wait_until(lambda: active_window() == main_xid and app.eval("return document.hasFocus()"), 20,
               "the main window to have the focus")
    wait_for_value(lambda: heard(app)["main"], so_far + [False], 10, "the overlay to be locked")
    # The user is in the main window now: the overlay steps aside, call or not.
    wait_until(lambda: not is_mapped(xid), 20, "the overlay to leave the screen")


# Ids are signed 64-bit integers, many past what a script number holds exactly: each must cross the
# main page, the shell, the overlay's page and back digit for digit.
WIDE_IDS = [2**53 - 1, 2**53 + 1, 2**60 + 1, 2**63 - 1, -2**63]
RECORD_STATES_JS = """
window.__states = [];
await window.__BRIVEL__.event.listen('overlay_state', e => window.__states.push(JSON.stringify(e.payload)));
return true
"""
RECORD_ACTIONS_JS = """
window.__actions = [];
await window.__BRIVEL__.event.listen('overlay_action', e => window.__actions.push(JSON.stringify(e.payload)));
return true
"""


def wide_ids_travel_whole(s):
    app, xid = start_in_call(s)
    app.eval(RECORD_STATES_JS, window="overlay")
    app.eval(RECORD_ACTIONS_JS)

    def arrived(wide):
        # Read here, where a number keeps all its digits.
        return any(any(p["id"] == wide for p in st["call"]) and
                   any(t["channel"] == wide and t["message"] == wide for t in st["toasts"])
                   for st in map(json.loads, app.eval("return window.__states", window="overlay")))

    for n, wide in enumerate(WIDE_IDS):
        person = {"id": wide, "username": f"wide{n}", "display_name": f"Wide {n}"}
        channel = {"id": wide, "space_id": None, "name": "", "kind": "direct"}
        feed(app, {"user": person, "channel": channel, "voice_states": {"channel": 10, "states": [{"user_id": wide}]}})
        feed(app, {"message": {"id": wide, "channel_id": wide, "author_id": wide, "content": f"wide {n}"}})
        # The call panel's person and the notice, as the overlay's page received them.
        wait_until(lambda: arrived(wide), 20, f"{wide} to reach the overlay's page whole")
    # The notice's open button, from the overlay's client back to the main view's: the widest pair.
    wait_for_value(lambda: notices(app), [], 30, "the notices to expire")
    keys = Keyboard()
    press_overlay_key(app, keys, [])
    channel, message = -2**63, 2**63 - 1
    feed(app, {"channel": {"id": channel, "space_id": None, "name": "", "kind": "direct"},
               "message": {"id": message, "channel_id": channel, "author_id": WIDE_IDS[0], "content": "open me"}})
    point = overlay_point(app, xid, ".ov-toast .ov-open", "the notice's open button")
    run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1"])
    wait_for_value(lambda: app.eval("return window.__actions"), [json.dumps(f"open:{channel}:{message}")], 20,
                   "the overlay's action as the main page received it")
    wait_for_value(lambda: app.eval("return document.querySelector('.app-main').getAttribute('data-channel')"),
                   str(channel), 20, "the main view to select the notice's channel")


def wayland_notice(s, row):
    variables, unavailable = row
    env = s.env()
    for name in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "GDK_BACKEND"):
        env.pop(name, None)
    env.update(variables)
    app = start(s, env)
    check_eq(invoke(app, "overlay_supported", {}), {"ok": not unavailable}, "overlay_supported")
    if not unavailable:
        wait_for_value(lambda: settings_notice(app), None, 20, "the notice to go once the shell said yes")
        return
    # The page asked when it mounted, before the test did: its answer is in.
    check_eq(settings_notice(app), UNAVAILABLE, "the settings page's notice")
    # The switch still works, but no window comes of it.
    click_switch(app)
    wait_until(lambda: switch_on(app), 10, "the overlay switch to turn on")
    invoke(app, "overlay_supported", {})
    check_eq(overlay_record(app), None, "the overlay window in a Wayland session")
    check_eq(settings_notice(app), UNAVAILABLE, "the notice with the switch on")


CASES = {
    "switch_brings_the_overlay": switch_brings_the_overlay,
    "notice_comes_and_goes": notice_comes_and_goes,
    "unlocked_holds_the_notice": unlocked_holds_the_notice,
    "open_from_notice": open_from_notice,
    "wide_ids_travel_whole": wide_ids_travel_whole,
    **table("wayland_notice", {
        "wayland_display": ({"WAYLAND_DISPLAY": "wayland-brivel-test"}, True),
        "session_type": ({"XDG_SESSION_TYPE": "wayland"}, True),
        # A toolkit told to talk X11 has the overlay whatever the session says.
        "x11_backend": ({"WAYLAND_DISPLAY": "wayland-brivel-test", "XDG_SESSION_TYPE": "wayland",
                         "GDK_BACKEND": "x11"}, False),
    }, wayland_notice),
}

if __name__ == "__main__":
    main(CASES)
