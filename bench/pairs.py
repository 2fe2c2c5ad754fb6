"""What every benchmark here shares: Brivel and its floor measured in pairs, in alternating order,
each on a settled machine, and the per-pair ratios summed up as median, min and max."""

import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import Failure, process_tree  # noqa: E402

CLOCK_TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pids):
    """User and system time of the processes, as far as they still exist."""
    total = 0
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / CLOCK_TICK


def wait_idle(root, quiet=0.25, share=0.02, timeout=30):
    """Waits until root's process tree has used less than `share` of one core for `quiet` seconds:
    a measurement that starts earlier pays for the rest of the start-up."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        tree = process_tree(root)
        before = cpu_seconds(tree)
        time.sleep(quiet)
        if cpu_seconds(tree) - before < share * quiet:
            return
    raise Failure(f"process {root} did not settle in {timeout} s")


def wait_gone(pids, timeout=30):
    """Waits until the processes of an earlier run, its web and network processes included, have
    exited, so that they do not compete with the next one."""
    deadline = time.monotonic() + timeout
    while any(Path(f"/proc/{pid}").exists() for pid in pids):
        if time.monotonic() > deadline:
            raise Failure(f"processes {pids} of an earlier run are still there")
        time.sleep(0.02)


def run_pairs(count, brivel, floor):
    """count pairs of (brivel(), floor()) results; every other pair starts with the floor."""
    pairs = []
    for index in range(count):
        if index % 2 == 0:
            b = brivel()
            f = floor()
        else:
            f = floor()
            b = brivel()
        pairs.append((b, f))
    return pairs


def ratio_line(label, ratios, goal=None):
    text = (f"{label}: median {statistics.median(ratios):.2f} (min {min(ratios):.2f}, "
            f"max {max(ratios):.2f}, {len(ratios)} pairs)")
    if goal is not None:
        verdict = "holds" if statistics.median(ratios) <= goal else "MISSED"
        text += f" goal <= {goal}: {verdict}"
    return text
