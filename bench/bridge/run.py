"""Round trip of a small command, page to shell and back, and delivery of 1,000 events to a
listening page: Brivel's bridge against a bare WebKitGTK script-message-with-reply echo, in one run.

Started by the bench_bridge target under dbus-run-session and xvfb-run. Both sides measure in the
page with performance.now(), so process start-up does not enter the figures.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import Failure, Session, Transient  # noqa: E402

BATCH = 50
BATCHES = 60
EVENTS = 1000
ROUNDS = 5

# The page's clock is coarsened to a millisecond, so calls are timed in sequential batches and the
# quantiles are taken over the batches' mean round trips.
INVOKE_JS = f"""
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const invoke = window.__BRIVEL__.core.invoke;
for (let i = 0; i < 200; i++) await invoke("set_close_to_tray", {{on: true}});
const means = [];
for (let b = 0; b < {BATCHES}; b++) {{
  const t = performance.now();
  for (let i = 0; i < {BATCH}; i++) await invoke("set_close_to_tray", {{on: true}});
  means.push((performance.now() - t) / {BATCH});
}}
means.sort((a, b) => a - b);
return {{p50: quantile(means, 0.5), p99: quantile(means, 0.99)}};
"""

LISTEN_JS = """
window.__ticks = 0;
await window.__BRIVEL__.event.listen("tick", () => { window.__ticks++; });
return true;
"""


def brivel_round(session):
    app = session.launch()
    try:
        app.wait_mounted()
        figures = app.eval(INVOKE_JS)
        app.eval(LISTEN_JS)
        app.eval("window.__ticks = 0; window.__t0 = performance.now(); return 1")
        app.request({"op": "emit", "event": "tick", "payload": {"n": 1}, "repeat": EVENTS})
        figures["events_ms"] = app.eval(f"""
            while (window.__ticks < {EVENTS}) await new Promise(r => setTimeout(r, 0));
            return performance.now() - window.__t0;""")
        return figures
    finally:
        app.terminate()


def floor_round(session, floor):
    proc = subprocess.run([floor], env=session.env(), capture_output=True, timeout=120)
    line = proc.stdout.decode().strip().splitlines()
    if not line:
        raise Failure(f"the floor printed nothing (exit {proc.returncode})")
    return json.loads(line[-1])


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
        sys.exit(f"bench_bridge: {error}")

    def median(rounds, key):
        return statistics.median(r[key] for r in rounds)

    for key, label in (("p50", "invoke p50"), ("p99", "invoke p99")):
        print(f"{label}: Brivel {median(brivel, key) * 1000:.0f} us, floor {median(floor, key) * 1000:.0f} us")
    print(f"invoke p50 ratio: {median(brivel, 'p50') / median(floor, 'p50'):.2f} (goal <= 1.5)")
    print(f"invoke p99 ratio: {median(brivel, 'p99') / median(floor, 'p99'):.2f} (reported)")
    print(f"{EVENTS} events: Brivel {median(brivel, 'events_ms'):.1f} ms, floor {median(floor, 'events_ms'):.1f} ms")
    print(f"events ratio: {median(brivel, 'events_ms') / median(floor, 'events_ms'):.2f}")


if __name__ == "__main__":
    main()
