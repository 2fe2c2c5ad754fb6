"""The saved window geometry (".window-state.json"): written at exit, applied at start."""

import json

from harness import (DEFAULT_H, DEFAULT_W, check, check_centred, check_eq, geometry, is_maximized,
                     main, state_record, table, wait_for_value, wait_until, wmctrl)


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


# Every row also holds a plausible record, so that applying any part of it shows.
MALFORMED = {
    "not_json": json.dumps(_record())[:-3],
    "array": json.dumps([_record()]),
    "wrong_types": json.dumps(_record(width="1000", maximized="no")),
    "width_beyond_u32": json.dumps(_record(width=4294967296)),
    "x_beyond_i32": json.dumps(_record(x=2147483648)),
    "empty": "",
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


if __name__ == "__main__":
    main({
        "geometry_round_trip": geometry_round_trip,
        "maximized_round_trip": maximized_round_trip,
        "saved_visibility_ignored": saved_visibility_ignored,
        "off_screen_position": off_screen_position,
        **table("malformed_file", MALFORMED, malformed_file),
    })
