"""The overlay's state delivery, the memory the overlay window adds, and a steady stream of states.

1. Delivery: `overlay_set` from the main page to "overlay_state" in the overlay page, against the
   floor's round trip of a bare WebKitGTK script-message-with-reply echo carrying a request of the
   same JSON length, timed the same way.
   - One at a time, as states come while people talk: each state leaves some milliseconds after the
     previous one was answered, so every process on the way wakes from sleep first; the main page
     stamps when it leaves, the overlay page when it arrives, both on the wall clock, which the pages
     floor to whole milliseconds (the p50 is placed within its millisecond: pairs.floored_median).
     The floor's calls leave the same way, each after the same pause, and are timed alike: the
     goal's ratio is of these two p50s. (Waking from sleep costs as much again as a round trip in a
     busy loop on this machine, so the busy loop's round trip is printed beside it, not compared.)
   - Back to back: states sent one after another, each once the previous one was answered, from the
     first leaving to the last arriving, divided by their number, against the floor's busy loop
     (a total over thousands of calls, as the bridge benchmark times it).
2. Memory: the process tree's PSS with the overlay shown minus the same before the overlay existed,
   against what a second bare web view (an undecorated window over the whole monitor, RGBA visual,
   transparent page) adds in the floor program; beside it the same as the tree's distinct physical
   pages, which unlike PSS do not move with unrelated processes that share WebKit's libraries.
3. A stream: 60 states a second for 60 s, twice over. The main page sends each state on its slot
   without waiting for the one before; the run reports, of the second stream, the most calls in
   flight at once, how long after it left the last one was answered, how many states reached the
   overlay page, the slots the page's timer missed, the growth from a settled start to a settled end
   (PSS and distinct pages, and the anonymous memory each process gained; settled = idle, and the
   tree's anonymous memory still for 10 s: the engine gives back what the stream used some seconds
   after it ends, so memory read at the first idle moment counted pages about to go), and the CPU
   time each process of the tree spent per state: on a shared machine the wall-clock figures move
   with the load, the CPU a state costs each process much less. The first stream's growth is printed
   beside: in it the engines grow their compiled code, heaps and caches to what the work needs, once.

Brivel and the floor run in pairs, in alternating order, each on a settled program. Started by the
bench_overlay target under dbus-run-session and xvfb-run.
"""

import argparse
import os
import runpy
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import (Failure, Session, Transient, anonymous_kib, process_tree, pss_kib,  # noqa: E402
                     wait_until)
from pairs import (cpu_seconds, distinct_kib, floored_median, ratio_line, run_pairs, wait_gone,  # noqa: E402
                   wait_idle, wait_memory_settled)


# The bridge benchmark's driver of the floor program and its timing at rest, which this one shares.
bridge = runpy.run_path(str(Path(__file__).resolve().parents[1] / "bridge" / "run.py"))
Floor = bridge["Floor"]

PAIRS = 11
SPACED = 300
SPACED_GAP_MS = 20
BACK_TO_BACK = 1000
FLOOR_CALLS = 2000
STREAM_RATE = 60
STREAM_SECONDS = 60
WARM = 50

# An enabled, visible state as the main view sends it during a call; `n` varies what is drawn (who
# talks, the see-through), never the key, which would register the shortcut again.
STATE_JS = """
const person = (id, talking) => ({ id, name: `Person ${id}`, avatar: null, talking, muted: false });
const state = (n) => ({
  enabled: true, visible: true, key: "Shift+F1", lang: "en",
  call: [person(1, n % 3 === 0), person(2, n % 3 === 1), person(3, n % 3 === 2)],
  only_talking: false, muted: false, deafened: false, toasts: [],
  call_corner: "tl", msg_corner: "br", call_at: null, msg_at: null, size: "m", see_through: n % 100,
});
const now = () => performance.timeOrigin + performance.now();
const invoke = window.__BRIVEL__.core.invoke;
"""

SHOWN_JS = """
const root = document.querySelector(".ov-root");
return !!root && root.querySelectorAll(".ov-row").length === 3;
"""

# The overlay page notes when each state arrives, in order (states arrive in the order sent).
ARRIVALS_JS = """
window.__arrivals = [];
if (!window.__noting) {
  window.__noting = true;
  await window.__BRIVEL__.event.listen("overlay_state", () =>
    window.__arrivals.push(performance.timeOrigin + performance.now()));
}
return true;
"""

SPACED_JS = STATE_JS + """
for (let i = 0; i < %d; i++) await invoke("overlay_set", { state: state(i) });
await new Promise((resolve) => setTimeout(resolve, 200));
const sent = [];
for (let i = 0; i < %d; i++) {
  await new Promise((resolve) => setTimeout(resolve, %d));
  sent.push(now());
  await invoke("overlay_set", { state: state(i) });
}
return sent;
""" % (WARM, SPACED, SPACED_GAP_MS)

BACK_TO_BACK_JS = STATE_JS + """
const t = now();
for (let i = 0; i < %d; i++) await invoke("overlay_set", { state: state(i) });
return t;
""" % BACK_TO_BACK

# The floor's page has its own `call`.
FLOOR_STATE_JS = STATE_JS.replace("const invoke = window.__BRIVEL__.core.invoke;", "")

FLOOR_JS = FLOOR_STATE_JS + """
for (let i = 0; i < %d; i++) await call("overlay_set", { state: state(i) });
const t = performance.now();
for (let i = 0; i < %d; i++) await call("overlay_set", { state: state(i) });
return performance.now() - t;
""" % (WARM, FLOOR_CALLS)

# Starts the stream and returns at once; the driver reads window.__stream when it has run.
STREAM_JS = """
const s = window.__stream = { sent: 0, answered: 0, inFlight: 0, mostInFlight: 0, missed: 0, done: false,
                              lastSent: 0, lastAnswered: 0 };
const count = %d, slot = 1000 / %d, t0 = performance.now();
(async () => {
  for (let i = 0; i < count; i++) {
    const due = t0 + i * slot;
    const wait = due - performance.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    else if (wait < -slot) s.missed++;
    s.sent++;
    s.lastSent = performance.now();
    s.inFlight++;
    s.mostInFlight = Math.max(s.mostInFlight, s.inFlight);
    invoke("overlay_set", { state: state(i) }).finally(() => {
      s.inFlight--;
      s.answered++;
      s.lastAnswered = performance.now();
    });
  }
  s.done = true;
})();
return true;
"""


def run_long(app, js, what):
    """Runs page code that takes longer than one probe request may wait, and answers its value."""
    app.eval("window.__long = null; (async () => { %s })().then((value) => (window.__long = { value }), "
             "(error) => (window.__long = { error: String(error) })); return true;" % js)
    done = wait_until(lambda: app.eval("return window.__long;"), 600, what, interval=0.25)
    if "error" in done:
        raise Failure(f"{what} failed in the page: {done['error']}")
    return done.get("value")


def tree_memory(pid):
    """PSS and distinct physical pages of the process tree, in KiB."""
    tree = process_tree(pid)
    return {"pss": sum(pss_kib(p) for p in tree), "distinct": distinct_kib(tree)}


def memory_change(before, after):
    return {key: after[key] - before[key] for key in before}


def show_overlay(app):
    app.eval(STATE_JS + 'await invoke("overlay_set", { state: state(1) }); return true;')
    wait_until(lambda: app.window("overlay") is not None, 30, "the overlay window")
    wait_until(lambda: app.eval(SHOWN_JS, window="overlay"), 30, "the overlay page to draw the state")


def arrivals(app, count):
    wait_until(lambda: app.eval("return window.__arrivals.length;", window="overlay") >= count, 30,
               f"{count} states to reach the overlay page")
    return app.eval("return window.__arrivals;", window="overlay")


def brivel_round(session):
    app = session.launch()
    try:
        app.wait_mounted()
        wait_idle(app.pid)
        before = tree_memory(app.pid)
        show_overlay(app)
        wait_idle(app.pid)
        added = memory_change(before, tree_memory(app.pid))

        app.eval(ARRIVALS_JS, window="overlay")
        sent = run_long(app, SPACED_JS, "the states one at a time")
        arrived = arrivals(app, WARM + SPACED)[WARM:]
        spaced = floored_median([a - s for s, a in zip(sent, arrived)])

        wait_idle(app.pid)
        app.eval(ARRIVALS_JS, window="overlay")
        start = run_long(app, BACK_TO_BACK_JS, "the states back to back")
        back_to_back = (arrivals(app, BACK_TO_BACK)[-1] - start) / BACK_TO_BACK
        tree = process_tree(app.pid)
    finally:
        app.terminate()
    wait_gone(tree)
    return {"spaced": spaced, "back_to_back": back_to_back, "memory": added}


def floor_round(session, binary):
    floor = Floor(binary, session.env())
    try:
        wait_idle(floor.proc.pid)
        before = tree_memory(floor.proc.pid)
        floor.eval("await openSecondView(); return true;")
        wait_idle(floor.proc.pid)
        added = memory_change(before, tree_memory(floor.proc.pid))
        round_trip = floor.eval(FLOOR_JS) / FLOOR_CALLS
        at_rest = floored_median(floor.eval(bridge["at_rest_js"](
            FLOOR_STATE_JS, "overlay_set", [], SPACED, SPACED_GAP_MS, warm_up=WARM, call_args="{ state: state(i) }")))
        tree = process_tree(floor.proc.pid)
    finally:
        floor.close()
    wait_gone(tree)
    return {"round_trip": round_trip, "at_rest": at_rest, "memory": added}


def stream(session, seconds):
    app = session.launch()
    try:
        app.wait_mounted()
        wait_idle(app.pid)
        before_overlay = set(process_tree(app.pid))
        show_overlay(app)
        # Which process is which: the program, the page process that appeared with the overlay, the
        # rest (the main page's, the network process).
        roles = {app.pid: "program"}
        for pid in process_tree(app.pid):
            roles.setdefault(pid, "main page and the rest" if pid in before_overlay else "overlay page")

        def reading():
            wait_idle(app.pid)
            settled_s = wait_memory_settled(app.pid)
            tree = process_tree(app.pid)
            return {"memory": tree_memory(app.pid), "settled_s": settled_s,
                    "own": {pid: anonymous_kib(pid) for pid in tree}, "cpu": {pid: cpu_seconds([pid]) for pid in tree}}

        def by_role(start, end):
            out = {}
            for pid, value in end.items():
                role = roles.get(pid, "main page and the rest")
                out[role] = out.get(role, 0) + value - start.get(pid, 0)
            return out

        # A few seconds of the stream first, so that the overlay page has drawn such states; then
        # the same stream twice over, each from a settled start. The first is the engines' own
        # start on this work: their compiled code, collectors' heaps and drawing caches grow to the
        # size it needs (three minutes in a row grew some 7.9, 1.4 and 0.3 MiB). The second shows
        # whether memory keeps growing while states keep coming, which is what the goal is about.
        readings = []
        for length, label in ((5, "warm-up"), (seconds, "first stream"), (seconds, "second stream")):
            if label != "warm-up":
                readings.append(reading())
            app.eval(ARRIVALS_JS, window="overlay")
            app.eval(STATE_JS + STREAM_JS % (length * STREAM_RATE, STREAM_RATE))
            time.sleep(length)
            wait_until(lambda: app.eval("return window.__stream.done && window.__stream.inFlight === 0;"), 30,
                       f"the {label} to end")
            result = app.eval("return window.__stream;")
            try:
                arrivals(app, result["sent"])
            except Failure:
                pass  # reported as the count that did arrive
            result["states"] = app.eval("return window.__arrivals.length;", window="overlay")
            # CPU up to the end of the stream, before the wait for memory to settle.
            cpu_end = {pid: cpu_seconds([pid]) for pid in process_tree(app.pid)}
        readings.append(reading())
        first, start, end = readings
        result["cpu_ms"] = {role: seconds * 1000 / max(1, result["sent"])
                            for role, seconds in by_role(start["cpu"], cpu_end).items()}
        result["settled_s"] = end["settled_s"]
        result["first_growth"] = memory_change(first["memory"], start["memory"])
        result["growth"] = memory_change(start["memory"], end["memory"])
        # Which process grew: the goal is about the tree, the cure depends on where.
        result["first_growth_own_by_process"] = by_role(first["own"], start["own"])
        result["growth_own_by_process"] = by_role(start["own"], end["own"])
        tree = process_tree(app.pid)
    finally:
        app.terminate()
    wait_gone(tree)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brivel", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--pairs", type=int, default=PAIRS)
    parser.add_argument("--seconds", type=int, default=STREAM_SECONDS, help="length of the stream")
    args = parser.parse_args()
    os.environ["BRIVEL_BIN"] = args.brivel
    try:
        with Session() as session:
            try:
                pairs = run_pairs(args.pairs, lambda: brivel_round(session), lambda: floor_round(session, args.floor))
                flood = stream(session, args.seconds)
            except (Failure, Transient):
                for app in session.apps:
                    if app.proc.poll() not in (None, 0, -15):
                        print(app.logs(20), file=sys.stderr)
                raise
    except (Failure, Transient) as error:
        sys.exit(f"bench_overlay: {error}")

    def median(side, key):
        return statistics.median(p[side][key] for p in pairs)

    floor_rt = median(1, "round_trip")
    print(f"overlay_set -> overlay_state, one at a time ({SPACED} states, {SPACED_GAP_MS} ms apart, p50): Brivel "
          f"{median(0, 'spaced') * 1000:.0f} us; the floor's round trip alike {median(1, 'at_rest') * 1000:.0f} us "
          f"(in a busy loop {floor_rt * 1000:.0f} us)")
    print(ratio_line("  one at a time ratio", [b["spaced"] / f["at_rest"] for b, f in pairs], 2.0))
    print(f"overlay_set -> overlay_state, back to back ({BACK_TO_BACK} states): Brivel "
          f"{median(0, 'back_to_back') * 1000:.0f} us a state")
    print(ratio_line("  back to back ratio", [b["back_to_back"] / f["round_trip"] for b, f in pairs]))
    for key, what in (("pss", "process-tree PSS"), ("distinct", "distinct physical pages")):
        print(f"memory added ({what}): overlay shown {statistics.median(b['memory'][key] for b, _ in pairs) / 1024:.1f} MiB, "
              f"floor's second view {statistics.median(f['memory'][key] for _, f in pairs) / 1024:.1f} MiB")
        print(ratio_line(f"  memory ratio ({key})", [b["memory"][key] / f["memory"][key] for b, f in pairs], 1.1))
    print(f"{STREAM_RATE} overlay_set a second for {args.seconds} s, twice over; the second time: {flood['sent']} sent, "
          f"{flood['states']} reached the overlay page, at most {flood['mostInFlight']} in flight, the last answered "
          f"{flood['lastAnswered'] - flood['lastSent']:.0f} ms after it left, {flood['missed']} slots missed")
    print(f"  memory read once it had held still for 10 s, {flood['settled_s']:.0f} s after the program went idle")

    def by_process(grown):
        return ", ".join(f"{role} {kib / 1024:+.2f} MiB" for role, kib in sorted(grown.items()))

    print(f"  the first time, while the engines grow to the work: PSS {flood['first_growth']['pss'] / 1024:+.2f} MiB, "
          f"distinct pages {flood['first_growth']['distinct'] / 1024:+.2f} MiB "
          f"(anonymous memory: {by_process(flood['first_growth_own_by_process'])})")
    for key, what in (("pss", "PSS"), ("distinct", "distinct pages")):
        growth = flood["growth"][key]
        print(f"  the second time, {what} growth {growth / 1024:.2f} MiB (goal <= 2 MiB: {'holds' if growth <= 2048 else 'MISSED'})")
    print("  anonymous memory growth by process, the second time: " + by_process(flood["growth_own_by_process"]))
    print("  CPU a state cost: " + ", ".join(f"{role} {ms:.2f} ms" for role, ms in sorted(flood["cpu_ms"].items())))

if __name__ == "__main__":
    main()
