"""Start-up, memory and size of Brivel, each against its floor, measured in one run.

Started by the bench_startup target under dbus-run-session and xvfb-run. Brivel and the floor
program (a bare GTK + WebKitGTK window loading one page from a custom scheme) are measured in pairs
in alternating order (bench/pairs.py); each start waits until the previous pair's processes, web
and network processes included, have exited. Per start:
- to mount: from the spawn to the main view mounted (the floor's "mounted" line), and the CPU time
  of the program's main thread by then (the dynamic loader's work before main(), the toolkit's and
  the engine's start, the window, the page's commands and the drawing of the view);
- to idle: from the spawn to the start of the first 250 ms in which the process tree used less than
  2 % of one core; the tree's CPU time until then;
- memory of the settled tree: its distinct physical pages (each counted once however many of its
  processes map it; needs root or CAP_SYS_ADMIN) beside PSS, which moves with whatever else shares
  WebKit's libraries.
Every figure is the median, min and max of the per-pair ratios; a goal holds when the median does.
"""

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import Failure, Session, Transient, pss_kib, process_tree, wait_until  # noqa: E402
from pairs import (cpu_seconds, distinct_kib, ratio_line, run_pairs, wait_gone,  # noqa: E402
                   wait_idle)

POLL = 0.01
PAIRS = 15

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


def main_thread_cpu(pid):
    """CPU time of the process's main thread so far, from the scheduler's own count (nanoseconds, not
    the 10 ms ticks of /proc/PID/stat): the thread that serves the page's files and draws."""
    try:
        return int(Path(f"/proc/{pid}/task/{pid}/schedstat").read_text().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        raise Failure(f"no scheduler statistics for process {pid}") from None


def settle(root, started):
    """To-idle figures and the settled tree's memory; answers them with the tree's pids."""
    idle_at = wait_idle(root)
    tree = process_tree(root)
    figures = {"idle": idle_at - started, "cpu": cpu_seconds(tree),
               "pss": sum(pss_kib(pid) for pid in tree), "distinct": distinct_kib(tree)}
    return figures, tree


def brivel_run(session):
    started = time.monotonic()
    app = session.launch()
    try:
        wait_until(lambda: app.eval(MOUNT_SIGNAL_JS), 60, "Brivel to mount its main view", interval=POLL)
        mounted = time.monotonic() - started
        main_cpu = main_thread_cpu(app.pid)
        figures, tree = settle(app.pid, started)
    finally:
        app.terminate()
    wait_gone(tree)
    return {"mount": mounted, "main_cpu": main_cpu, **figures}


def floor_run(session, floor):
    started = time.monotonic()
    proc = subprocess.Popen([floor], env=session.env(), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    tree = [proc.pid]
    try:
        ready, _, _ = select.select([proc.stdout], [], [], 60)
        line = proc.stdout.readline() if ready else b""
        mounted = time.monotonic() - started
        if line.strip() != b"mounted":
            raise Failure(f"the floor ended without mounting (exit {proc.poll()})")
        main_cpu = main_thread_cpu(proc.pid)
        figures, tree = settle(proc.pid, started)
        proc.send_signal(signal.SIGTERM)
        proc.wait(15)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
    wait_gone(tree)
    return {"mount": mounted, "main_cpu": main_cpu, **figures}


def stripped_size(binary, strip):
    with tempfile.TemporaryDirectory() as tmp:
        copy = Path(tmp) / "Brivel"
        subprocess.run([strip, "-o", str(copy), binary], check=True)
        return copy.stat().st_size


# (key, label, how a value prints, goal)
FIGURES = [
    ("mount", "start-up to mounted", lambda v: f"{v * 1000:.0f} ms", 1.05),
    ("main_cpu", "CPU time of the main thread at mount", lambda v: f"{v * 1000:.0f} ms", None),
    ("idle", "start-up to idle", lambda v: f"{v * 1000:.0f} ms", 1.10),
    ("cpu", "CPU time of the tree at idle", lambda v: f"{v * 1000:.0f} ms", 1.10),
    ("distinct", "memory at idle, distinct physical pages", lambda v: f"{v / 1024:.1f} MiB", 1.10),
    ("pss", "memory at idle, PSS", lambda v: f"{v / 1024:.1f} MiB", None),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brivel", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--strip", default=shutil.which("strip") or "strip")
    parser.add_argument("--pairs", type=int, default=PAIRS)
    args = parser.parse_args()
    os.environ["BRIVEL_BIN"] = args.brivel

    def fresh(run):
        # A fresh configuration and cache for each start: every start is a first start.
        def start():
            with Session() as session:
                return run(session)
        return start

    brivel = fresh(brivel_run)
    floor = fresh(lambda session: floor_run(session, args.floor))
    try:
        # One warm-up of each, so that neither pays alone for filling the page cache.
        run_pairs(1, brivel, floor)
        pairs = run_pairs(args.pairs, brivel, floor)
    except (Failure, Transient) as error:
        sys.exit(f"bench_startup: {error}")

    for key, label, show, goal in FIGURES:
        b = sorted(p[0][key] for p in pairs)
        f = sorted(p[1][key] for p in pairs)
        print(f"{label}: Brivel {show(b[len(b) // 2])}, floor {show(f[len(f) // 2])} (medians)")
        print(ratio_line(f"  {key} ratio", [p[0][key] / p[1][key] for p in pairs], goal))
    print(f"stripped size: {stripped_size(args.brivel, args.strip)} bytes (goal <= 950,000 for the packaged "
          f"program; this one is the test build)")


if __name__ == "__main__":
    main()
