"""Start-up: the first window, start-minimized, a start without a display, a quit signal that
comes while the program is still starting, and what the program loads before it starts."""

import os
import signal
import subprocess
from pathlib import Path

from harness import (DEFAULT_H, DEFAULT_W, MIN_H, MIN_W, Failure, cardinals, check, check_centred,
                     check_eq, client_list, geometry, main, min_size, state_record, table,
                     wait_for_value, wait_until, window_pid, window_title, wmctrl)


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


def thread_names(pid):
    names = set()
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return names
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as comm:
                names.add(comm.read().strip())
        except OSError:
            pass
    return names


def signal_during_start_up(s, sig):
    """Sends `sig` while the program builds its application context, on the thread it starts for
    that in the middle of its start-up, well before its event loop runs. The thread lives for a
    moment only: a launch whose thread was missed is ended and tried again. The answer is the
    launched program."""
    for _ in range(10):
        app = s.launch()
        while app.alive() and not app.probe_path.exists():  # the probe opens when the loop is near
            if "brivel-context" in thread_names(app.pid):
                os.kill(app.pid, sig)
                return app
        if not app.alive():
            raise Failure(f"the program ended by itself during its start-up, with {app.proc.returncode}")
        app.kill()
    raise Failure("never saw the program build its application context")


def quit_during_start_up(s, sig):
    record = state_record(width=1000, height=700, x=123, y=45)
    s.write_state({"main": record})
    app = signal_during_start_up(s, sig)
    check_eq(app.wait_exit(), 0, f"exit code after {sig.name} during the start-up")
    check_eq(s.read_state(), record, "the saved window state")


QUIT_SIGNALS = {sig.name: sig for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)}


# Only the update client speaks TLS, on a worker thread: the libraries for it are not mapped and
# relocated on the main thread before the program starts, but loaded by the client's first transfer.
TLS_LIBRARIES = ("libcurl.so", "libcurl-gnutls.so", "libssl.so", "libcrypto.so", "libgnutls.so")


def libraries_at_start(s):
    """The shared libraries the dynamic loader maps before main(), as ldd lists them."""
    env = {**s.env(), "LD_TRACE_LOADED_OBJECTS": "1"}
    proc = subprocess.run([s.binary], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)
    names = [line.split()[0] for line in proc.stdout.splitlines() if line.strip()]
    check(any(name.startswith("libgtk-3.so") for name in names),
          f"the loader's list of the program's libraries is not one: {proc.stdout!r} {proc.stderr!r}")
    return names


def tls_on_demand(s):
    early = [name for name in libraries_at_start(s) if name.startswith(TLS_LIBRARIES)]
    check_eq(early, [], "TLS libraries mapped before the program starts")
    # The window is shown once the start-up update check has asked the release feed.
    app = s.launch()
    app.wait_shown()
    maps = Path(f"/proc/{app.pid}/maps").read_text()
    check("/libcurl.so.4" in maps, "the start-up update check did not load libcurl")


if __name__ == "__main__":
    main({
        "fresh_start": fresh_start,
        **table("start_minimized", START_MINIMIZED, start_minimized),
        "without_display": without_display,
        **table("quit_during_start_up", QUIT_SIGNALS, quit_during_start_up),
        "tls_on_demand": tls_on_demand,
    })
