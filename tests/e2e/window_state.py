"""The saved window geometry (".window-state.json"): written at exit, applied at start."""

import json

from harness import (DEFAULT_H, DEFAULT_W, MIN_H, MIN_W, SCREEN_H, SCREEN_W, check, check_centred, check_eq, geometry, is_mapped, is_maximized,
                     main, run, state_record, table, wait_for_value, wait_until, wmctrl)

# Where the cases put the window, away from the centred default place and size.
MOVED = (100, 150, 1000, 700)
MOVED_AGAIN = (300, 60, 1100, 650)


def geometry_round_trip(s):
    app = s.launch()
    xid = app.wait_shown()
    moved = (100, 150, 1000, 700)
    wmctrl(xid, "-e", "0,100,150,1000,700")
    wait_for_value(lambda: geometry(xid), moved, 10, "the window to move and resize")
    app.wait_settled(xid)
    check_eq(app.terminate(), 0, "exit code after SIGTERM")

    record = s.read_state()
    check_eq((record["x"], record["y"], record["width"], record["height"]), moved, "saved geometry")
    check_eq(record["maximized"], False, "saved maximized")

    again = s.launch()
    xid = again.wait_shown()
    wait_for_value(lambda: geometry(xid), moved, 10, "the saved geometry to be restored")


def maximized_round_trip(s):
    app = s.launch()
    xid = app.wait_shown()
    wmctrl(xid, "-b", "add,maximized_vert,maximized_horz")
    wait_until(lambda: is_maximized(xid), 10, "the window to be maximized")
    app.wait_settled(xid)
    check_eq(app.terminate(), 0, "exit code after SIGTERM")
    check_eq(s.read_state()["maximized"], True, "saved maximized")

    again = s.launch()
    xid = again.wait_shown()
    wait_until(lambda: is_maximized(xid), 10, "the window to come back maximized")


def saved_visibility_ignored(s):
    s.write_state({"main": state_record(visible=True)})
    s.make_marker()
    app = s.launch(["--autostart"])
    app.check_stays_hidden("a start-minimized start with \"visible\": true saved")


def off_screen_position(s):
    s.write_state({"main": state_record(width=1000, height=700, x=5000, y=5000)})
    app = s.launch()
    check_centred(app.wait_shown(), "a window saved at (5000, 5000), on no monitor")


def _record(**fields):
    return {"main": {**state_record(width=1000, height=700, x=100, y=100), **fields}}


# (saved width, height, x, y) -> the size the window comes back at: within the work area (the whole
# screen here) and the toolkit's limits, and never below the window's minimum.
OVERSIZED = {
    "width_u32_max": ((4294967295, 700, 100, 100), (SCREEN_W, 700)),
    "edges_of_32768": ((32768, 32768, 0, 0), (SCREEN_W, SCREEN_H)),
    "larger_than_the_screen": ((2500, 1500, 0, 0), (SCREEN_W, SCREEN_H)),
    "below_the_minimum": ((300, 200, 100, 100), (MIN_W, MIN_H)),
}


def oversized(s, row):
    (width, height, x, y), size = row
    s.write_state({"main": state_record(width=width, height=height, x=x, y=y)})
    app = s.launch()
    xid = app.wait_shown()
    wait_for_value(lambda: geometry(xid)[2:], size, 10, "the restored size")
    app.wait_mounted()
    complaints = [line for line in app.stderr().splitlines() if "Gtk-CRITICAL" in line or "Gtk-WARNING" in line]
    check_eq(complaints, [], "the toolkit's complaints about the restored geometry")


# Every row also holds a plausible record, so that applying any part of it shows.
MALFORMED = {
    "not_json": json.dumps(_record())[:-3],
    "array": json.dumps([_record()]),
    "wrong_types": json.dumps(_record(width="1000", maximized="no")),
    "width_beyond_u32": json.dumps(_record(width=4294967296)),
    "x_beyond_i32": json.dumps(_record(x=2147483648)),
    "empty": "",
    # Valid, but far beyond what the program ever writes: not read at all.
    "beyond_size_limit": json.dumps(_record()) + " " * (2 << 20),
}


def malformed_file(s, content):
    s.write_state(content)
    app = s.launch()
    xid = app.wait_shown()
    check_eq(geometry(xid)[2:], (DEFAULT_W, DEFAULT_H), "size with a malformed state file")
    check_centred(xid, "a start with a malformed state file")
    check(app.alive(), "the program died")
    check_eq(app.terminate(), 0, "exit code after SIGTERM")
    s.read_state()


# Whether a case maximizes the window after moving it, before it hides or closes it.
LEFT = {"moved": False, "maximized": True}


def leave_window(app, xid, rect, maximize):
    """Moves and resizes the window as the user would, then maximizes it if asked; answers its
    on-screen geometry once the shell has taken all of that in."""
    wmctrl(xid, "-e", "0,%d,%d,%d,%d" % rect)
    wait_for_value(lambda: geometry(xid), rect, 10, "the window to move and resize")
    app.wait_settled(xid)
    if maximize:
        wmctrl(xid, "-b", "add,maximized_vert,maximized_horz")
        wait_until(lambda: is_maximized(xid) and app.window("main")["maximized"], 10,
                   "the shell to see the window maximized")
        app.wait_settled(xid)
    return geometry(xid)


def check_saved(record, rect, maximized, on_screen):
    """The saved record holds the window as it was last on the screen: the normal rectangle
    (where it unmaximizes to) and the place it had there, maximized or not."""
    check_eq((record["prev_x"], record["prev_y"], record["width"], record["height"]), rect,
             "saved normal geometry")
    check_eq((record["x"], record["y"]), on_screen[:2], "saved position")
    check_eq(record["maximized"], maximized, "saved maximized")


def close_request(xid):
    run(["wmctrl", "-i", "-c", hex(xid)])


def closed_for_good(s, maximize):
    """With close-to-tray off, closing the main window ends the program; the window is gone by
    then, and its geometry must be saved all the same."""
    app = s.launch()
    app.wait_mounted()
    xid = app.wait_shown()
    check_eq(app.eval("return await window.__BRIVEL__.core.invoke('set_close_to_tray', {on: false})"), None,
             "set_close_to_tray false")
    on_screen = leave_window(app, xid, MOVED, maximize)
    close_request(xid)
    check_eq(app.wait_exit(), 0, "exit code after closing the window with close-to-tray off")
    check_saved(s.read_state(), MOVED, maximize, on_screen)


def ended_in_tray(s, maximize):
    """Logout ends the program while its window is hidden in the tray: what is saved is the window
    as it was on screen, not GTK's guess for a hidden window nor the state withdrawing leaves."""
    app = s.launch()
    xid = app.wait_shown()
    on_screen = leave_window(app, xid, MOVED, maximize)
    close_request(xid)
    wait_until(lambda: not is_mapped(xid), 10, "the main window to hide to the tray")
    wait_until(lambda: app.window("main")["visible"] is False, 10, "the shell to see the window hidden")
    check_eq(app.terminate(), 0, "exit code after SIGTERM")
    check_saved(s.read_state(), MOVED, maximize, on_screen)


def back_from_tray(s, maximize):
    """On a fresh profile (the configuration centres the first show), a window hidden to the tray
    and brought back by a second launch is where the user left it, each time."""
    app = s.launch()
    xid = app.wait_shown()
    for rect in (MOVED, MOVED_AGAIN):
        on_screen = leave_window(app, xid, rect, maximize)
        close_request(xid)
        wait_until(lambda: not is_mapped(xid), 10, "the main window to hide to the tray")
        check_eq(s.launch().wait_exit(), 0, "exit code of the second launch")
        wait_until(lambda: is_mapped(xid), 10, "the second launch to bring the window back")
        wait_for_value(lambda: (geometry(xid), is_maximized(xid)), (on_screen, maximize), 10,
                       "the window to come back as it was")
        if maximize:
            wmctrl(xid, "-b", "remove,maximized_vert,maximized_horz")
            wait_for_value(lambda: geometry(xid), rect, 10, "the window to unmaximize to where it was")
            app.wait_settled(xid)


def leftovers_removed(s):
    """A save killed half way leaves its temporary file; the next start removes it, and only it."""
    record = state_record(width=1000, height=700, x=123, y=45)
    s.write_state({"main": record})
    leftover = s.config_dir / "..window-state.json.0123456789ab.tmp"
    leftover.write_text('{"main":{"width":10')
    unrelated = s.config_dir / ".notes.json.0123456789ab.tmp"
    unrelated.write_text("not ours")
    app = s.launch()
    app.wait_shown()
    check(not leftover.exists(), "the temporary file of an interrupted save outlived the start")
    check_eq(unrelated.read_text(), "not ours", "another file beside the saved state")
    check_eq(app.terminate(), 0, "exit code after SIGTERM")
    check_eq(s.read_state()["x"], 123, "the saved position after the start")


if __name__ == "__main__":
    main({
        "geometry_round_trip": geometry_round_trip,
        "maximized_round_trip": maximized_round_trip,
        "saved_visibility_ignored": saved_visibility_ignored,
        "off_screen_position": off_screen_position,
        **table("malformed_file", MALFORMED, malformed_file),
        **table("oversized", OVERSIZED, oversized),
        **table("closed_for_good", LEFT, closed_for_good),
        **table("ended_in_tray", LEFT, ended_in_tray),
        **table("back_from_tray", LEFT, back_from_tray),
        "leftovers_removed": leftovers_removed,
    })
