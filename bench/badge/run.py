"""A badge update and an application icon, page to answer, against a bare WebKitGTK page that
sends one string argument of the same JSON length to a native handler and back, in one run.

- set_badge with a 32 px tray image (4,096 numbers): the shell reads them, converts the image for
  the tray and sets the count and tooltip. The page's own share (making the arguments into JSON
  text) is timed apart and taken off, so the ratio is the shell's share against the floor.
- set_app_icon with a 128 px icon (65,536 numbers, about 260 KB of JSON): page to answer.

Started by the bench_badge target under dbus-run-session and xvfb-run. Both sides measure in the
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
from harness import Failure, Session, Transient, tray_item  # noqa: E402

ROUNDS = 5
BATCH = 10
BATCHES = 30

# (name, command, the arguments as page code)
CALLS = [
    ("set_badge", "set_badge",
     "{count: 7, tray: {rgba: Array.from({length: 4096}, (_, i) => (i * 37) & 255), size: 32}, overlay: null}"),
    ("set_app_icon", "set_app_icon",
     "{icon: {rgba: Array.from({length: 65536}, (_, i) => (i * 37) & 255), size: 128}}"),
]


def setup_js(command, args):
    """Keeps the arguments in the page, warms the path up and answers the call's JSON length."""
    return f"""
window.__bench = {{command: {command!r}, args: {args}}};
for (let i = 0; i < 20; i++) await window.__BRIVEL__.core.invoke(window.__bench.command, window.__bench.args);
return JSON.stringify({{token: "", cmd: window.__bench.command, args: window.__bench.args}}).length;
"""


# One batch a request to the probe, so that no single request runs long.
BATCH_JS = f"""
const {{command, args}} = window.__bench;
let t = performance.now();
for (let i = 0; i < {BATCH}; i++) JSON.stringify({{token: "", cmd: command, args}});
const page = (performance.now() - t) / {BATCH};
t = performance.now();
for (let i = 0; i < {BATCH}; i++) await window.__BRIVEL__.core.invoke(command, args);
return {{mean: (performance.now() - t) / {BATCH}, page}};
"""


def quantile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))]


def measure(app, command, args):
    length = app.eval(setup_js(command, args))
    batches = [app.eval(BATCH_JS) for _ in range(BATCHES)]
    means = [b["mean"] for b in batches]
    return {"length": length, "p50": quantile(means, 0.5), "p99": quantile(means, 0.99),
            "page": quantile([b["page"] for b in batches], 0.5)}


def brivel_round(session):
    app = session.launch()
    try:
        tray_item(app)
        app.wait_mounted()
        return {name: measure(app, command, args) for name, command, args in CALLS}
    finally:
        app.terminate()


def floor_round(session, floor, lengths):
    proc = subprocess.run([floor, *map(str, lengths)], env=session.env(), capture_output=True, timeout=300)
    lines = proc.stdout.decode().strip().splitlines()
    if not lines:
        raise Failure(f"the floor printed nothing (exit {proc.returncode})")
    return json.loads(lines[-1])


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
                figures = brivel_round(session)
                brivel.append(figures)
                floor.append(floor_round(session, args.floor, [figures[name]["length"] for name, _, _ in CALLS]))
    except (Failure, Transient) as error:
        sys.exit(f"bench_badge: {error}")

    for name, _, _ in CALLS:
        length = brivel[0][name]["length"]
        ours = statistics.median(r[name]["p50"] for r in brivel)
        page = statistics.median(r[name]["page"] for r in brivel)
        ours99 = statistics.median(r[name]["p99"] for r in brivel)
        base = statistics.median(f[str(r[name]["length"])]["p50"] for r, f in zip(brivel, floor))
        base99 = statistics.median(f[str(r[name]["length"])]["p99"] for r, f in zip(brivel, floor))
        print(f"{name} ({length} characters of JSON): Brivel p50 {ours * 1000:.0f} us (the page's JSON "
              f"{page * 1000:.0f} us), p99 {ours99 * 1000:.0f} us; floor p50 {base * 1000:.0f} us, "
              f"p99 {base99 * 1000:.0f} us")
        if name == "set_badge":
            print(f"set_badge ratio, the shell's share: {(ours - page) / base:.2f} (goal <= 1.5)")
        else:
            print(f"{name} ratio, page to answer: {ours / base:.2f} (goal <= 1.5)")


if __name__ == "__main__":
    main()
