"""Start-up, memory and size of Brivel, each against its floor, measured in one run.

Started by the bench_startup target under dbus-run-session and xvfb-run. Brivel and
the floor program (bare GTK + WebKitGTK window loading one page from a custom scheme)
are started alternately, so that both see the same machine state; every figure is a
median over the runs, printed beside the floor's and as a ratio.
"""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import (Failure, Session, Transient, pss_kib,  # noqa: E402
                     process_tree, wait_until)

POLL = 0.01
IDLE = 1.0


# Resolves when the client has mounted its main view: at once when it already has, else from a
# mutation observer. Asked repeatedly only until the page's own document is there, so that polling
# does not take the page's main thread while it starts.
MOUNT_SIGNAL_JS = """
if (location.protocol !== "brivel:") return false;
const mounted = () => document.querySelector('[data-view="main"]') !== null;
if (mounted()) return true;
return await new Promise((resolve) => {
  new MutationObserver((_, observer) => {
    if (mounted()) { observer.disconnect(); resolve(true); }
  }).observe(document, {childList: true, subtree: true});
});
"""


def brivel_run(session):
    """Spawn to the client's mounted main view, as seen through the probe."""
    started = time.perf_counter()
    app = session.launch()
    wait_until(lambda: app.eval(MOUNT_SIGNAL_JS), 60, "Brivel to mount its main view", interval=POLL)
    elapsed = time.perf_counter() - started
    time.sleep(IDLE)
    pss = sum(pss_kib(pid) for pid in process_tree(app.pid))
    app.terminate()
    return elapsed, pss


def floor_run(session, floor):
    """Spawn to the floor's "mounted" line."""
    started = time.perf_counter()
    proc = subprocess.Popen([floor], env=session.env(), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        ready, _, _ = select.select([proc.stdout], [], [], 60)
        line = proc.stdout.readline() if ready else b""
        elapsed = time.perf_counter() - started
        if line.strip() != b"mounted":
            raise Failure(f"the floor ended without mounting (exit {proc.poll()})")
        time.sleep(IDLE)
        pss = sum(pss_kib(pid) for pid in process_tree(proc.pid))
        proc.send_signal(signal.SIGTERM)
        proc.wait(15)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
    return elapsed, pss


def stripped_size(binary, strip):
    with tempfile.TemporaryDirectory() as tmp:
        copy = Path(tmp) / "Brivel"
        subprocess.run([strip, "-o", str(copy), binary], check=True)
        return copy.stat().st_size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brivel", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--strip", default=shutil.which("strip") or "strip")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    os.environ["BRIVEL_BIN"] = args.brivel

    brivel, floor = [], []
    try:
        # One warm-up of each, so that neither pays alone for filling the page cache.
        with Session() as session:
            brivel_run(session)
            floor_run(session, args.floor)
        for _ in range(args.runs):
            # A fresh configuration and cache for each run: every start is a first start.
            with Session() as session:
                brivel.append(brivel_run(session))
            with Session() as session:
                floor.append(floor_run(session, args.floor))
    except (Failure, Transient) as error:
        sys.exit(f"bench_startup: {error}")

    b_time = statistics.median(t for t, _ in brivel)
    f_time = statistics.median(t for t, _ in floor)
    b_pss = statistics.median(p for _, p in brivel)
    f_pss = statistics.median(p for _, p in floor)
    print(f"start-up to mount, median of {args.runs}: Brivel {b_time * 1000:.0f} ms, "
          f"floor {f_time * 1000:.0f} ms")
    print(f"startup ratio: {b_time / f_time:.2f} (goal <= 1.15)")
    print(f"PSS of the process tree after {IDLE:.0f} s idle: Brivel {b_pss / 1024:.1f} MiB, "
          f"floor {f_pss / 1024:.1f} MiB")
    print(f"pss ratio: {b_pss / f_pss:.2f} (goal <= 1.10)")
    print(f"stripped size: {stripped_size(args.brivel, args.strip)} bytes (goal < 2,950,000)")


if __name__ == "__main__":
    main()
