"""Start-up with the release host black-holed: from the launch to the main window on the screen.
A start whose feed endpoint refuses at once is measured beside it, in alternating order, as the
start-up's own floor; what the black hole adds to a start is held against the bound the update
client puts on the feed query (+ 0.3 s).

Started by the bench_update_startup target under dbus-run-session and xvfb-run, with the
AppImage-packaged test build (the only one whose feed address a run may choose).
"""

import argparse
import os
import socket
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import Session, is_mapped  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e" / "release_host"))
from release_host import black_hole  # noqa: E402

PAIRS = 15


def refused_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def time_to_window(session, binary, endpoint):
    env = session.env()
    env["BRIVEL_TEST_RELEASE_FEED"] = endpoint
    env.pop("APPIMAGE", None)
    started = time.perf_counter()
    app = session.launch(binary=binary, env=env)
    while True:
        try:
            record = app.window("main") or {}
            if record.get("xid") and is_mapped(record["xid"]):
                break
        except Exception:
            pass
        if time.perf_counter() - started > 60:
            raise SystemExit("the main window did not show within 60 s")
        time.sleep(0.01)
    elapsed = time.perf_counter() - started
    app.kill()
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--bound", type=float, required=True, help="the feed query's bound in seconds")
    args = parser.parse_args()
    os.environ.setdefault("BRIVEL_BIN", args.binary)
    listener, fillers = black_hole()
    holed = f"https://127.0.0.1:{listener.getsockname()[1]}/latest.json"
    blocked, floor = [], []
    for i in range(PAIRS):
        with Session() as session:
            refused = f"https://127.0.0.1:{refused_port()}/latest.json"
            if i % 2 == 0:
                blocked.append(time_to_window(session, args.binary, holed))
                floor.append(time_to_window(session, args.binary, refused))
            else:
                floor.append(time_to_window(session, args.binary, refused))
                blocked.append(time_to_window(session, args.binary, holed))
    goal = args.bound + 0.3
    # What the black hole adds to a start: each pair's difference, against the bound + 0.3 s.
    added = sorted(b - f for b, f in zip(blocked, floor))
    ratios = [a / goal for a in added]
    print(f"start-up, host black-holed: median {statistics.median(blocked):.2f} s  min {min(blocked):.2f}  "
          f"max {max(blocked):.2f}")
    print(f"start-up, host refusing:    median {statistics.median(floor):.2f} s  min {min(floor):.2f}  "
          f"max {max(floor):.2f}")
    print(f"added by the black hole:    median {statistics.median(added):.2f} s  min {added[0]:.2f}  "
          f"max {added[-1]:.2f}  (goal <= {goal:.1f} s)")
    print(f"added / goal: median {statistics.median(ratios):.3f}  min {ratios[0]:.3f}  max {ratios[-1]:.3f} "
          f"{'ok' if statistics.median(added) <= goal else 'OVER'}")

if __name__ == "__main__":
    main()
