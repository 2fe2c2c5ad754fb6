"""Start-up: the first window, start-minimized, and a start without a display."""

from harness import (DEFAULT_H, DEFAULT_W, MIN_H, MIN_W, cardinals, check, check_centred,
                     check_eq, client_list, geometry, main, min_size, table, wait_for_value,
                     wait_until, window_pid, window_title, wmctrl)


def fresh_start(s):
    app = s.launch()
    xid = app.wait_shown()
    check_eq([w.get("label") for w in app.windows()], ["main"], "windows of the shell")
    check_eq([w for w in client_list() if window_pid(w) == app.pid], [xid],
             "top-level windows of the program")
    check_eq(window_title(xid), "Brivel", "title")
    check_eq(geometry(xid)[2:], (DEFAULT_W, DEFAULT_H), "inner size")
    check_centred(xid, "fresh start")

    motif = cardinals(xid, "_MOTIF_WM_HINTS")
    check(motif is not None and motif[0] & 2 and motif[2] == 0,
          f"_MOTIF_WM_HINTS should ask for no decorations: {motif}")
    check_eq(cardinals(xid, "_NET_FRAME_EXTENTS"), [0, 0, 0, 0], "frame drawn by the window manager")
    check_eq(min_size(xid), (MIN_W, MIN_H), "minimum size hint")

    # Resizing through the window manager works above the minimum and stops at it.
    wmctrl(xid, "-e", "0,-1,-1,1100,700")
    wait_for_value(lambda: geometry(xid)[2:], (1100, 700), 10, "a resize to 1100x700")
    wmctrl(xid, "-e", "0,-1,-1,500,300")
    size = wait_until(lambda: geometry(xid)[2:] != (1100, 700) and geometry(xid)[2:], 10,
                      "a resize towards 500x300 to be answered")
    check(size[0] >= MIN_W and size[1] >= MIN_H, f"the window was shrunk below the minimum: {size}")


# (arguments, start-minimized marker: None, "file" or "dir", stays hidden)
START_MINIMIZED = {
    "autostart_with_marker": (["--autostart"], "file", True),
    "autostart_with_marker_directory": (["--autostart"], "dir", True),
    "autostart_among_other_arguments": (["x", "--autostart"], "file", True),
    "autostart_without_marker": (["--autostart"], None, False),
    "marker_without_autostart": ([], "file", False),
    "autostart_with_value": (["--autostart=1"], "file", False),
    "autostart_in_capitals": (["--AUTOSTART"], "file", False),
}


def start_minimized(s, row):
    args, marker, hidden = row
    if marker:
        s.make_marker(marker)
    app = s.launch(args)
    if hidden:
        app.check_stays_hidden(f"started with {args} and a marker")
    else:
        app.wait_shown()


def without_display(s):
    env = s.env()
    env.pop("DISPLAY")
    app = s.launch(env=env)
    check_eq(app.wait_exit(), 101, "exit code without a display")
    lines = app.stderr().splitlines()
    check(any(line.startswith("Brivel failed to start") for line in lines),
          f"no line starting \"Brivel failed to start\" on stderr: {lines}")


if __name__ == "__main__":
    main({
        "fresh_start": fresh_start,
        **table("start_minimized", START_MINIMIZED, start_minimized),
        "without_display": without_display,
    })
