"""One instance per session, and the main window that hides to the tray."""

import os

from harness import (SETTLE, active_window, check, check_eq, client_list, executable_of, geometry,
                     holds_for, is_mapped, main, net_wm_state, process_tree, run, stacking_order,
                     table, wait_until, window_exists, window_title)


def hidden_at_start(s, first):
    first.check_stays_hidden("the first instance started minimized")


def minimized(s, first):
    xid = first.wait_shown()
    run(["xdotool", "windowminimize", str(xid)])
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in net_wm_state(xid), 10, "the window to minimize")


def covered(s, first):
    xid = first.wait_shown()
    s.spawn_helper(["xmessage", "-geometry", "1920x1080+0+0", "covering window"])
    wait_until(lambda: stacking_order()[-1] != xid and active_window() != xid, 10,
               "another window to cover the main window and take the focus")


def without_display(s):
    """The environment of a launch from a text console of the same session: a bus, no display."""
    env = s.env()
    env.pop("DISPLAY")
    return env


# (arguments of the first instance, how its window is left, arguments of the second launch,
#  environment of the second launch: None for the first one's)
SECOND_LAUNCH = {
    "onto_hidden_window": (["--autostart"], hidden_at_start, ["--autostart"], None),
    "onto_minimized_window": ([], minimized, [], None),
    "onto_covered_window": ([], covered, ["some", "--other=arguments"], None),
    "without_display": ([], covered, [], without_display),
}


def second_launch(s, row):
    first_args, leave, second_args, second_env = row
    s.make_marker()
    first = s.launch(first_args)
    leave(s, first)
    second = s.launch(second_args, env=second_env(s) if second_env else None)
    check_eq(second.wait_exit(), 0, f"exit code of the second launch (stderr: {second.stderr().strip()!r})")
    xid = first.wait_shown(10)
    wait_until(lambda: is_mapped(xid) and active_window() == xid and stacking_order()[-1] == xid,
               10, "the first instance's main window to be shown, raised and focused")
    check("_NET_WM_STATE_HIDDEN" not in net_wm_state(xid), "the main window is still minimized")
    check(first.alive(), "the first instance ended")
    check_eq([w for w in client_list() if window_title(w) == "Brivel"], [xid],
             "windows of Brivel on the screen")


def ten_at_once(s):
    first = s.launch()
    xid = first.wait_shown()
    others = [s.launch(args) for args in ([], ["--autostart"]) * 5]
    check_eq([other.wait_exit() for other in others], [0] * 10, "exit codes of ten launches")
    binary = os.path.realpath(s.binary)
    running = [pid for pid in process_tree(os.getpid()) if executable_of(pid) == binary]
    check_eq(running, [first.pid], "Brivel processes left running")
    check_eq(client_list(), [xid], "windows on the screen")


def close_to_tray(s):
    app = s.launch()
    xid = app.wait_shown()
    before = geometry(xid)
    run(["wmctrl", "-i", "-c", hex(xid)])
    wait_until(lambda: not is_mapped(xid), 10, "the main window to hide on a close request")
    holds_for(lambda: app.alive() and window_exists(xid), SETTLE,
              "the program running on with its window hidden")

    second = s.launch()
    check_eq(second.wait_exit(), 0, "exit code of the second launch")
    wait_until(lambda: is_mapped(xid), 10, "a second launch to bring the window back")
    check_eq(geometry(xid), before, "geometry after coming back from the tray")


if __name__ == "__main__":
    main({
        **table("second_launch", SECOND_LAUNCH, second_launch),
        "ten_at_once": ten_at_once,
        "close_to_tray": close_to_tray,
    })
