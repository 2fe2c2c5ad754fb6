"""Global keybinds against the bare WebKitGTK echo's round trip (the bridge floor), in pairs in one
run (bench/pairs.py: each pair starts both programs afresh, in alternating order, and measures each
once it has settled):

- a key pressed through XTEST until the page's "keybind" listener runs (goal: <= 2x the floor's
  invoke round trip, taken as the program takes a press: at rest, each call leaving the same pause
  after the last, as bench/bridge/run.py's AT_REST_JS times it);
- set_keybinds with 50 binds against set_keybinds with none (goal: <= 10x).

Started by the bench_keybinds target under dbus-run-session and xvfb-run. With --road portal (the
bench_keybinds_portal target, under dbus-run-session alone) both programs run on a headless Weston
instead, with no X server, and the key comes from the tests' stand-in for the desktop portal's global
shortcuts (tests/e2e/portal), which Debian's portal does not offer: Activated and Deactivated on the
session bus in place of XTEST. The portal's own share is the stand-in's, so it is not printed; nor is
set_keybinds timed there, each of its calls being a new portal session.

A press is timed on the page's clock: the page reads its clock through the test probe, the key goes
down at once, and the listener notes when the event arrives. Nothing asks the page anything while
it waits, so the wait is the program's alone; the notes are read once, after every press. The clock
reading's way back to this process comes before the press, so half of a plain probe round trip,
measured on the same connection, is taken off each sample.

The page's clock is floored to whole milliseconds, so a single sample is 0, 1 or 2 ms give or take,
and a median of such samples says little below a millisecond. Presses fall at random places within
a millisecond, though, so the mean of the floored differences is the mean delay itself: the mean is
the figure compared, against the mean of the floor's round trips at rest, timed the same way. (A
process that wakes from sleep pays for it: on this machine a round trip at rest costs about twice
one in a busy loop, whose mean over thousands of calls is printed beside it.)

What a press costs the UI process is counted apart from the timing, over presses that nothing
else accompanies (no probe call between them): its CPU time and its threads' context switches per
press, less what the same stretch of time costs it with no key pressed; and the main thread's share
of both, the rest being mostly the web engine's message thread.

For scale, the X server's own share is printed too: XTEST press until a bare Xlib client in its
own process, holding a grab and asleep until the server sends something as the program is, reads
the event (on the monotonic clock both processes share; no page clock involved). It is not taken
off: the goal compares the whole delay to the round trip.
"""

import argparse
import json
import os
import runpy
import statistics
import subprocess
import sys
import time
from pathlib import Path
from types import SimpleNamespace

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import Compositor, Failure, Session, Transient, process_tree, wait_until  # noqa: E402
from keybinds import Keyboard, keycode, set_keybinds  # noqa: E402
from wayland import Portal, wait_shown  # noqa: E402
from pairs import ratio_line, run_pairs, wait_gone, wait_idle  # noqa: E402

# The bridge benchmark's floor driver, loaded by path: its module is also named run.
bridge = SimpleNamespace(**runpy.run_path(str(Path(__file__).resolve().parents[1] / "bridge" / "run.py")))

PRESSES = 400
PRESS_GAP_S = 0.01
X_PRESSES = 500
QUIET_PRESSES = 300
PAIRS = 15
CALL_BATCH = 20
CALL_BATCHES = 15

FIFTY = ([{"action": f"a{i}", "keys": f"F{i}"} for i in range(1, 25)]
         + [{"action": f"c{i}", "keys": f"Ctrl+F{i}"} for i in range(1, 25)]
         + [{"action": "s1", "keys": "Shift+F1"}, {"action": "s2", "keys": "Shift+F2"}])

LISTEN_JS = """
window.__arrivals = [];
await window.__BRIVEL__.event.listen('keybind', () => window.__arrivals.push(performance.now()));
return true
"""
NOW_JS = "return performance.now()"
ARRIVALS_JS = "return window.__arrivals"

CALLS_JS = """
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const invoke = window.__BRIVEL__.core.invoke;
const time = async binds => {
  for (let i = 0; i < 5; i++) await invoke('set_keybinds', {binds});
  const means = [];
  for (let b = 0; b < %(batches)d; b++) {
    const t = performance.now();
    for (let i = 0; i < %(batch)d; i++) await invoke('set_keybinds', {binds});
    means.push((performance.now() - t) / %(batch)d);
  }
  means.sort((a, b) => a - b);
  return quantile(means, 0.5);
};
const fifty = await time(%(fifty)s);
const empty = await time([]);
return {fifty, empty};
"""


def probe_round_trip(app, count=100):
    samples = []
    for _ in range(count):
        t = time.perf_counter()
        app.eval("return 1")
        samples.append(time.perf_counter() - t)
    return statistics.median(samples)


class XKeys:
    """F5 pressed and released on the X server, through XTEST."""

    def __init__(self, _session):
        self.keyboard = Keyboard()

    def key(self, down):
        self.keyboard.key("F5", down)

    def close(self):
        self.keyboard.close()


class PortalKeys:
    """F5 reported pressed and released by the portal stand-in; each returns once the signal is sent."""

    portal = None  # one per run, started before the programs

    def __init__(self, _session):
        pass

    def key(self, down):
        portal = PortalKeys.portal
        portal.commands += 1
        line = f"{'press' if down else 'release'} F5 {portal.commands}"
        portal.proc.stdin.write(line + "\n")
        portal.proc.stdin.flush()
        if portal.proc.stdout.readline().strip() != line:
            raise Failure(f"the portal stand-in did not send {line}")

    def close(self):
        pass


KEYS = XKeys


def all_arrivals(app, expected):
    """The listener's notes once `expected` have come: the last key sent may still be on its way (on
    the portal road the stand-in answers once the signal is on the bus, not once it is read)."""
    try:
        return wait_until(lambda: len(notes := app.eval(ARRIVALS_JS)) >= expected and notes, 10,
                          f"{expected} keybind events")
    except Failure:
        return app.eval(ARRIVALS_JS)


def press_samples(app):
    """Milliseconds from each press to the listener, on the page's clock."""
    keys = KEYS(None)
    try:
        app.eval(LISTEN_JS)
        answer = set_keybinds(app, [{"action": "bench", "keys": "F5"}])
        if answer != {"ok": []}:
            raise Failure(f"set_keybinds for the bench key answered {answer}")
        half_trip_ms = probe_round_trip(app) / 2 * 1000
        starts = []
        for n in range(PRESSES):
            starts.append(app.eval(NOW_JS))
            keys.key(n % 2 == 0)  # a press and a release are one "keybind" event each
            time.sleep(PRESS_GAP_S)
        arrivals = all_arrivals(app, PRESSES)
        if len(arrivals) != PRESSES:
            raise Failure(f"{PRESSES} presses and releases, {len(arrivals)} keybind events")
        return [arrived - start - half_trip_ms for start, arrived in zip(starts, arrivals)]
    finally:
        keys.close()


def thread_totals(pid):
    """CPU seconds (to the nanosecond, where the process's own stat counts clock ticks) and context
    switches, voluntary or not, of every thread of pid so far; then the same of its main thread
    alone, which runs the key's handler, the toolkit and the web engine's main-thread side (most of
    the rest is the engine's message thread)."""
    cpu, switches, main_cpu, main_switches = 0, 0, 0, 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            run_ns = int((task / "schedstat").read_text().split()[0])
            status = (task / "status").read_text()
        except OSError:
            continue  # ended meanwhile
        count = sum(int(line.split()[1]) for line in status.splitlines()
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")))
        cpu += run_ns
        switches += count
        if task.name == str(pid):
            main_cpu, main_switches = run_ns, count
    return cpu / 1e9, switches, main_cpu / 1e9, main_switches


def ui_cost_per_press(app):
    """CPU milliseconds and context switches of the UI process per press or release, with the same
    stretch of time without keys taken off (its timers, the page's idle work)."""
    keys = KEYS(None)

    def stretch(press):
        before = thread_totals(app.pid)
        for n in range(QUIET_PRESSES):
            if press:
                keys.key(n % 2 == 0)
            time.sleep(PRESS_GAP_S)
        return [after - then for after, then in zip(thread_totals(app.pid), before)]

    try:
        app.eval("window.__arrivals = []; return true")
        idle = stretch(False)
        pressed = stretch(True)
        arrived = len(all_arrivals(app, QUIET_PRESSES))
        if arrived != QUIET_PRESSES:
            raise Failure(f"{QUIET_PRESSES} presses and releases, {arrived} keybind events")
        cpu, switches, main_cpu, main_switches = [(p - i) / QUIET_PRESSES for p, i in zip(pressed, idle)]
        return {"cpu_ms": cpu * 1000, "switches": switches, "main_cpu_ms": main_cpu * 1000,
                "main_switches": main_switches}
    finally:
        keys.close()


# A plain Xlib client in a process of its own, holding a grab on one key and asleep in select()
# until the server sends something, as the program's main loop is: it prints the monotonic clock
# (the one perf_counter reads, in every process) at each key event it reads.
BARE_GRAB_SCRIPT = r"""
import ctypes, select, sys, time
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                         ctypes.c_int]
for name in ("XSync", "XPending", "XNextEvent", "XConnectionNumber"):
    getattr(x11, name).argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if name == "XSync" else
                                                       [ctypes.c_void_p] if name == "XNextEvent" else [])
d = x11.XOpenDisplay(None)
x11.XGrabKey(d, int(sys.argv[1]), 0, x11.XDefaultRootWindow(d), 0, 1, 1)
x11.XSync(d, 0)
print("held", flush=True)
fd, event = x11.XConnectionNumber(d), ctypes.create_string_buffer(192)
while True:
    select.select([fd], [], [])
    while x11.XPending(d):
        x11.XNextEvent(d, event)
        if ctypes.c_int.from_buffer(event).value in (2, 3):
            print(time.perf_counter(), flush=True)
"""


def x_delivery_ms():
    """Median milliseconds from an XTEST press to a bare grabbing client's reading of it."""
    grab = subprocess.Popen([sys.executable, "-c", BARE_GRAB_SCRIPT, str(keycode("F3"))], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    keys = Keyboard()
    try:
        if grab.stdout.readline().strip() != "held":
            raise Failure("the bare grabbing client did not start")
        samples = []
        for n in range(X_PRESSES):
            t = time.perf_counter()
            keys.key("F3", n % 2 == 0)
            samples.append((float(grab.stdout.readline()) - t) * 1000)
            time.sleep(PRESS_GAP_S)  # asleep again before the next press, as the program's main loop is
        return statistics.median(samples)
    finally:
        keys.close()
        grab.kill()
        grab.wait()


def brivel_round(session):
    figures, tree = brivel_figures(session)
    wait_gone(tree)
    return figures


def brivel_figures(session):
    app = session.launch()
    try:
        app.wait_mounted()
        if KEYS is XKeys:
            app.wait_shown()
        else:
            wait_shown(app, "the main window on the compositor")
        wait_idle(app.pid)
        tree = process_tree(app.pid)
        presses = press_samples(app)
        cost = ui_cost_per_press(app)
        calls = {"fifty": None, "empty": None}
        if KEYS is XKeys:
            calls = app.eval(CALLS_JS % {"batches": CALL_BATCHES, "batch": CALL_BATCH, "fifty": json.dumps(FIFTY)})
        return {"press_mean_ms": statistics.fmean(presses), "press_p50_ms": statistics.median(presses),
                "press_p99_ms": sorted(presses)[int(0.99 * len(presses))],
                "press_cpu_ms": cost["cpu_ms"], "press_switches": cost["switches"],
                "press_main_cpu_ms": cost["main_cpu_ms"], "press_main_switches": cost["main_switches"],
                "fifty_ms": calls["fifty"], "empty_ms": calls["empty"]}, tree
    finally:
        app.terminate()


FLOOR_CALLS = 2000


def floor_round(session, binary):
    """The floor's round trip of the bridge's smallest command, in milliseconds, in a busy loop and at
    rest; and, the floor gone, the X server's own delivery."""
    floor = bridge.Floor(binary, session.env())
    try:
        wait_idle(floor.proc.pid)
        tree = process_tree(floor.proc.pid)
        trip = floor.eval(bridge.timing_js("", "set_close_to_tray", [{"on": True}], FLOOR_CALLS)) / FLOOR_CALLS
        at_rest = statistics.fmean(floor.eval(bridge.at_rest_js("", "set_close_to_tray", [{"on": True}], PRESSES,
                                                                round(PRESS_GAP_S * 1000))))
    finally:
        floor.close()
    wait_gone(tree)
    return {"trip": trip, "at_rest": at_rest, "x_delivery": x_delivery_ms() if KEYS is XKeys else None}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brivel", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--pairs", type=int, default=PAIRS)
    parser.add_argument("--road", choices=("x11", "portal"), default="x11")
    args = parser.parse_args()
    os.environ["BRIVEL_BIN"] = args.brivel
    global KEYS
    portal = args.road == "portal"
    KEYS = PortalKeys if portal else XKeys
    try:
        if portal:
            with Compositor(), Session(wayland=True) as session:
                PortalKeys.portal = Portal(session, stdout=subprocess.PIPE)
                pairs = run_pairs(args.pairs, lambda: brivel_round(session), lambda: floor_round(session, args.floor))
        else:
            with Session() as session:
                pairs = run_pairs(args.pairs, lambda: brivel_round(session), lambda: floor_round(session, args.floor))
    except (Failure, Transient) as error:
        sys.exit(f"bench_keybinds: {error}")

    def median(side, key):
        return statistics.median(p[side][key] for p in pairs)

    print(f"key press to listener, mean: Brivel {median(0, 'press_mean_ms') * 1000:.0f} us "
          f"(p50 {median(0, 'press_p50_ms') * 1000:.0f} us on the floored clock, "
          f"p99 {median(0, 'press_p99_ms') * 1000:.0f} us); floor round trip at rest {median(1, 'at_rest') * 1000:.0f} us "
          f"(mean), in a busy loop {median(1, 'trip') * 1000:.0f} us")
    if not portal:
        print(f"  of which at least the X server's delivery to a bare grab: {median(1, 'x_delivery') * 1000:.0f} us (p50)")
    print(f"  UI process per press or release: {median(0, 'press_cpu_ms') * 1000:.0f} us CPU, "
          f"{median(0, 'press_switches'):.1f} context switches (beyond the same time idle); of which its main "
          f"thread {median(0, 'press_main_cpu_ms') * 1000:.0f} us, {median(0, 'press_main_switches'):.1f}")
    print(ratio_line("key press ratio" + (" (portal)" if portal else ""),
                     [b["press_mean_ms"] / f["at_rest"] for b, f in pairs], 2))
    if portal:
        return
    print(f"set_keybinds: 50 binds {median(0, 'fifty_ms') * 1000:.0f} us, none {median(0, 'empty_ms') * 1000:.0f} us")
    print(ratio_line("set_keybinds 50 binds ratio", [b["fifty_ms"] / b["empty_ms"] for b, _ in pairs], 10))


if __name__ == "__main__":
    main()
