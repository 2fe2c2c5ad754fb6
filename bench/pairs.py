"""What every benchmark here shares: Brivel and its floor measured in pairs, in alternating order,
each on a settled machine, and the per-pair ratios summed up as median, min and max."""

import os
import re
import statistics
import struct
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import Failure, anonymous_kib, process_tree  # noqa: E402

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
    a measurement that starts earlier pays for the rest of the start-up. Answers the time.monotonic()
    at which that quiet stretch began: the time the tree became idle."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        tree = process_tree(root)
        began = time.monotonic()
        before = cpu_seconds(tree)
        time.sleep(quiet)
        if cpu_seconds(tree) - before < share * quiet:
            return began
    raise Failure(f"process {root} did not settle in {timeout} s")


def wait_gone(pids, timeout=30):
    """Waits until the processes of an earlier run, its web and network processes included, have
    exited, so that they do not compete with the next one."""
    deadline = time.monotonic() + timeout
    while any(Path(f"/proc/{pid}").exists() for pid in pids):
        if time.monotonic() > deadline:
            raise Failure(f"processes {pids} of an earlier run are still there")
        time.sleep(0.02)


PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
_PFN_MASK = (1 << 55) - 1
_PRESENT = 1 << 63
_MAPPING = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) ")
_RSS = re.compile(r"^Rss:\s+(\d+) kB", re.M)


def _resident_ranges(pid):
    """(start, end) of the mappings of pid that have anything resident: the rest need no look-up,
    and WebKit reserves tens of GiB of address space that is never touched."""
    ranges = []
    start = end = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            mapping = _MAPPING.match(line)
            if mapping:
                start, end = int(mapping.group(1), 16), int(mapping.group(2), 16)
                continue
            rss = _RSS.match(line)
            if rss and start is not None and int(rss.group(1)) > 0:
                ranges.append((start, end))
    return ranges


def physical_pages(pid):
    """The physical frames mapped into pid, from /proc/PID/pagemap. The kernel hands out frame
    numbers only to a reader with CAP_SYS_ADMIN (root here); to anyone else they are all zero."""
    frames = set()
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for start, end in _resident_ranges(pid):
            first, count = start // PAGE_SIZE, (end - start) // PAGE_SIZE
            pagemap.seek(first * 8)
            data = pagemap.read(count * 8)
            for (entry,) in struct.iter_unpack("<Q", data):
                if entry & _PRESENT:
                    frames.add(entry & _PFN_MASK)
    return frames


def wait_memory_settled(root, window=10, tolerance_kib=256, timeout=120):
    """Waits until the anonymous memory of root's process tree has stayed within `tolerance_kib` for
    `window` seconds. The web engine gives back what a burst of work used only some seconds after the
    work ends (its collector's and allocator's timers), so memory read as soon as the processor is
    idle counts pages that are about to go, more or fewer by chance. Answers the seconds it waited;
    after `timeout` it answers all the same: memory still moving is what a reader should see."""
    began = time.monotonic()
    samples = []
    while time.monotonic() - began < timeout:
        samples = (samples + [sum(anonymous_kib(pid) for pid in process_tree(root))])[-(window + 1):]
        if len(samples) > window and max(samples) - min(samples) <= tolerance_kib:
            break
        time.sleep(1)
    return time.monotonic() - began


def distinct_kib(pids):
    """Memory of a process tree as its distinct physical pages, each counted once however many of
    the tree's processes map it. Unlike PSS it does not move when an unrelated process happens to
    share the same libraries. Needs root or CAP_SYS_ADMIN: without it the kernel hides the frame
    numbers, and this raises rather than reporting nonsense."""
    frames = set()
    for pid in pids:
        try:
            frames |= physical_pages(pid)
        except (FileNotFoundError, ProcessLookupError):
            continue  # exited meanwhile
    frames.discard(0)
    if not frames:
        raise Failure("no physical frame numbers in /proc/PID/pagemap: the memory figure needs root or "
                      "CAP_SYS_ADMIN")
    return len(frames) * PAGE_SIZE // 1024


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


def floored_median(samples):
    """The median of delays timed on a page's clock, which floors to whole milliseconds: each sample
    stands for a true delay somewhere within a millisecond of it, so the median is placed within
    the millisecond the middle sample falls in, by how many samples fall there (the median of
    grouped data). The plain median of such samples moves in whole milliseconds."""
    ordered = sorted(samples)
    middle = ordered[(len(ordered) - 1) // 2]
    below = sum(1 for s in ordered if s < middle - 0.5)
    within = sum(1 for s in ordered if middle - 0.5 <= s < middle + 0.5)
    return middle - 0.5 + (len(ordered) / 2 - below) / within
