"""Global keybinds against the bare WebKitGTK echo's round trip (the bridge floor), in one run:

- a key pressed through XTEST until the page's "keybind" listener runs (goal: p50 <= 2x the floor's
  invoke round trip);
- set_keybinds with 50 binds against set_keybinds with none (goal: <= 10x).

Started by the bench_keybinds target under dbus-run-session and xvfb-run.

A press is timed on the page's clock: the page reads its clock through the test probe, the key goes
down at once, and the listener notes when the event arrives. The clock reading's way back to this
process comes before the press, so half of a plain probe round trip, measured on the same
connection, is taken off each sample. The page's clock is coarsened to a millisecond, so single
samples are rough; the median over many is the figure.
"""

import argparse
import importlib.util
import json
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import Failure, Session, Transient  # noqa: E402
from keybinds import Keyboard, set_keybinds  # noqa: E402

# The bridge benchmark's floor driver, loaded by path: its module is also named run.
_spec = importlib.util.spec_from_file_location("bench_bridge_run", Path(__file__).resolve().parents[1] / "bridge" / "run.py")
bridge = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(bridge)

PRESSES = 200
ROUNDS = 3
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
TAKE_JS = "return window.__arrivals.length ? window.__arrivals.shift() : null"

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


def press_samples(app):
    """Milliseconds from each press to the listener, on the page's clock."""
    keys = Keyboard()
    try:
        app.eval(LISTEN_JS)
        answer = set_keybinds(app, [{"action": "bench", "keys": "F5"}])
        if answer != {"ok": []}:
            raise Failure(f"set_keybinds for the bench key answered {answer}")
        half_trip_ms = probe_round_trip(app) / 2 * 1000
        samples = []
        for n in range(PRESSES):
            start = app.eval(NOW_JS)
            keys.key("F5", n % 2 == 0)
            arrived = None
            while arrived is None:
                arrived = app.eval(TAKE_JS)
            samples.append(max(arrived - start - half_trip_ms, 0.0))
            time.sleep(0.02)  # the program settles between presses
        return samples
    finally:
        keys.close()


def brivel_round(session):
    app = session.launch()
    try:
        app.wait_mounted()
        app.wait_shown()
        presses = press_samples(app)
        calls = app.eval(CALLS_JS % {"batches": CALL_BATCHES, "batch": CALL_BATCH, "fifty": json.dumps(FIFTY)})
        return {"press_p50_ms": statistics.median(presses),
                "press_p99_ms": sorted(presses)[int(0.99 * len(presses))],
                "fifty_ms": calls["fifty"], "empty_ms": calls["empty"]}
    finally:
        app.terminate()


FLOOR_CALLS = 2000


def floor_round(session, binary):
    """The floor's round trip of the bridge's smallest command, in milliseconds."""
    floor = bridge.Floor(binary, session.env())
    try:
        return {"p50": floor.eval(bridge.timing_js("", "set_close_to_tray", {"on": True}, FLOOR_CALLS)) / FLOOR_CALLS}
    finally:
        floor.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brivel", required=True)
    parser.add_argument("--floor", required=True)
    args = parser.parse_args()
    os.environ["BRIVEL_BIN"] = args.brivel
    brivel, floor = [], []
    try:
        with Session() as session:
            for _ in range(ROUNDS):
                brivel.append(brivel_round(session))
                floor.append(floor_round(session, args.floor))
    except (Failure, Transient) as error:
        sys.exit(f"bench_keybinds: {error}")

    def median(rounds, key):
        return statistics.median(r[key] for r in rounds)

    floor_ms = median(floor, "p50")
    press = median(brivel, "press_p50_ms")
    print(f"key press to listener p50: {press * 1000:.0f} us (p99 {median(brivel, 'press_p99_ms') * 1000:.0f} us), "
          f"floor round trip p50 {floor_ms * 1000:.0f} us")
    print(f"key press ratio: {press / floor_ms:.2f} (goal <= 2)")
    fifty, empty = median(brivel, "fifty_ms"), median(brivel, "empty_ms")
    print(f"set_keybinds: 50 binds {fifty * 1000:.0f} us, none {empty * 1000:.0f} us")
    print(f"set_keybinds ratio: {fifty / empty:.2f} (goal <= 10)")


if __name__ == "__main__":
    main()
