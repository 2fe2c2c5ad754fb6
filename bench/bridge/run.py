"""Round trips from the page to the shell and back, and delivery of events to a listening page:
Brivel against a bare WebKitGTK script-message-with-reply echo, in pairs in one run.

Each pair starts both programs afresh (in alternating order), waits until the program has settled,
and times totals over thousands of calls in the page: the page clock is coarsened to a millisecond,
so a total is the only honest figure. The groups:
- round trips: the bridge's smallest command and two that reach desktop services (the tray texts into
  the live tray menu, a notification to a live server); the floor carries the same request. The
  server only answers (bench_answering_server: one thread, nothing drawn), so that the figure is the
  program's own cost: a server's work runs beside the page's processes and, on a machine with few
  cores to spare, slows them as much as it costs. It reports how many notifications it received.
  With --notification-server dunst, dunst draws each one on the same X server instead;
- events: delivery of events to a listening page;
- badge: a badge update with a 32 px tray image (4,096 numbers; the page's own making of the JSON
  text is taken off, leaving the shell's share) and a 128 px application icon (65,536 numbers, page
  to answer), each call another count and picture or another icon, against the floor carrying one
  string argument of the same JSON length;
- bytes: the CPU time the UI process spends per call on 1 MiB of arguments (a list of small records
  of numbers, texts and flags) against the floor's UI process receiving a string of the same length.
Started by the bench_bridge target (every group) and the bench_badge target (the badge group) under
dbus-run-session and xvfb-run.
"""

import argparse
import base64
import json
import os
import select
import signal
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import (Failure, Session, Transient, process_tree, tray_item,  # noqa: E402
                     start_sni_watcher, wait_until)
from pairs import cpu_seconds, ratio_line, run_pairs, wait_gone, wait_idle  # noqa: E402

PAIRS = 15
CALLS = 2000
WARM_UP = 100  # calls before the timed ones, in each round
NOTIFICATIONS = 500  # a live server draws each one; more would only measure its backlog
EVENTS = 1000

# Each command's argument sets are sent in turn: a shell that skips what did not change must still
# be measured doing the change (the tray texts as at a language choice, a different notification).
COMMANDS = [
    ("set_close_to_tray", [{"on": True}], CALLS, 1.5),
    ("set_tray_labels", [{"open": "Brivel öffnen", "quit": "Brivel beenden",
                          "one": "{{ count }} ungelesene Erwähnung", "other": "{{ count }} ungelesene Erwähnungen"},
                         {"open": "Brivel'i aç", "quit": "Brivel'den çık",
                          "one": "{{ count }} okunmamış bahsetme", "other": "{{ count }} okunmamış bahsetmeler"}],
     CALLS, 1.5),
    ("notify", [{"title": "Ada", "body": "the build is green", "flash": False},
                {"title": "Grace", "body": "the tests are red", "flash": False}], NOTIFICATIONS, 1.5),
]

# (label, command, the argument sets as page code (sent in turn, as COMMANDS does), calls, calls a
# chunk, goal, whether the page's JSON is taken off). The sets differ as a page's do from one call to
# the next: another count with another picture, another icon variant.
SIZED = [
    ("set_badge", "set_badge",
     "[7, 8].map((count) => ({count, tray: {rgba: Array.from({length: 4096}, (_, i) => (i * 37 + count) & 255), "
     "size: 32}, overlay: null}))",
     1000, 200, 1.5, True),
    ("set_app_icon", "set_app_icon",
     "[37, 41].map((step) => ({icon: {rgba: Array.from({length: 65536}, (_, i) => (i * step) & 255), size: 128}}))",
     1000, 100, 1.5, False),
]

# About 1 MiB of JSON; the command reads "on" and passes over the rest.
MIB_ARGS = ("{on: true, records: Array.from({length: 16750}, (_, i) => "
            "({id: i * 7919, text: `message ${i} of the day`, seen: i % 3 === 0}))}")
MIB_CALLS = 100
MIB_CHUNK = 20
MIB_GOAL = 1.2

GROUPS = ("round trips", "events", "badge", "bytes")

# The same body runs in both pages; only `call` differs.
TIMING_JS = """
const sets = {args};
for (let i = 0; i < {warm_up}; i++) await call({cmd}, sets[i % sets.length]);
const t = performance.now();
for (let i = 0; i < {n}; i++) await call({cmd}, sets[i % sets.length]);
return performance.now() - t;
"""

# Round trips of a program at rest: each call leaves `gap_ms` after the previous one was answered, as
# a key press or a state in a call does, so every process on the way wakes from sleep first; on this
# machine that alone costs about as much again as a round trip in a busy loop, so a delay timed at
# rest is compared with these, not with the loop's. Each is timed on the page's clock (whole
# milliseconds; see pairs.floored_median).
AT_REST_JS = """
const sets = {args};
for (let i = 0; i < {warm_up}; i++) await call({cmd}, {call_args});
const took = [];
for (let i = 0; i < {n}; i++) {
  await new Promise((resolve) => setTimeout(resolve, {gap}));
  const t = performance.now();
  await call({cmd}, {call_args});
  took.push(performance.now() - t);
}
return took;
"""


def page_js(template, prelude, cmd, args, **fields):
    """A timing template filled in: the command, its argument sets (sent in turn) and the other
    {fields}, after `prelude` (the page's `call`, and what the arguments need)."""
    fields = {"args": json.dumps(args), "cmd": json.dumps(cmd), "warm_up": WARM_UP, **fields}
    for key, value in fields.items():
        template = template.replace("{%s}" % key, str(value))
    return prelude + template


def at_rest_js(prelude, cmd, args, n, gap_ms, warm_up=WARM_UP, call_args="sets[i % sets.length]"):
    """AT_REST_JS: `args` sent in turn, or each call's arguments as page code of `i` (`call_args`)."""
    return page_js(AT_REST_JS, prelude, cmd, args, n=n, gap=gap_ms, warm_up=warm_up, call_args=call_args)


def timing_js(prelude, cmd, args, n):
    return page_js(TIMING_JS, prelude, cmd, args, n=n)


BRIVEL_PRELUDE = "const call = (cmd, args) => window.__BRIVEL__.core.invoke(cmd, args);\n"


class Floor:
    def __init__(self, binary, env):
        self.proc = subprocess.Popen([binary], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        if self.readline(60) != "ready":
            raise Failure("the floor did not load its page")

    def readline(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline().decode().strip() if ready else ""

    def eval(self, js):
        self.proc.stdin.write(base64.b64encode(js.encode()) + b"\n")
        self.proc.stdin.flush()
        line = self.readline(120)
        if not line:
            raise Failure("the floor gave no answer")
        answer = json.loads(line)
        if isinstance(answer, dict) and "error" in answer:
            raise Failure(f"the floor's page failed: {answer['error']}")
        return answer

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.proc.wait(15)


def events_ms(eval_js, emit):
    eval_js("""
        window.__ticks = 0;
        window.__ticksDone = new Promise((resolve) => window.__onTick = () => { if (++window.__ticks === %d) resolve(); });
        return true;""" % EVENTS)
    eval_js("window.__t0 = performance.now(); return true;")
    emit()
    return eval_js("await window.__ticksDone; return performance.now() - window.__t0;")


# Brivel's page calls the command with its arguments; the floor's page makes the same arguments only to
# learn their JSON length and sends one string argument of that length instead. The calls go in chunks
# of one probe request each, so that no request runs long on a loaded machine.
SIZED_SETUP_JS = """
const sets = {args};
const length = JSON.stringify({token: "", cmd: {cmd}, args: sets[0]}).length;
const bare = JSON.stringify({token: "", cmd: {cmd}, args: {payload: ""}}).length;
window.__sized = {floor} ? [{payload: "7".repeat(Math.max(0, length - bare))}] : sets;
for (let i = 0; i < 10; i++) await call({cmd}, window.__sized[i % window.__sized.length]);
return length;
"""
SIZED_CALLS_JS = """
const sets = window.__sized;
const t = performance.now();
for (let i = 0; i < {n}; i++) await call({cmd}, sets[i % sets.length]);
return performance.now() - t;
"""
# The page's own making of the JSON text, timed once every call has been: the texts it makes are the
# bench's garbage, which would otherwise be collected inside the timed calls, the more slowly the
# larger the page's heap.
SIZED_PAGE_JS = """
const sets = window.__sized;
const t = performance.now();
for (let i = 0; i < {n}; i++) JSON.stringify({token: "", cmd: {cmd}, args: sets[i % sets.length]});
return performance.now() - t;
"""


def fill(js, prelude, cmd, args, n, floor):
    return prelude + js.replace("{args}", args).replace("{cmd}", json.dumps(cmd)).replace(
        "{n}", str(n)).replace("{floor}", "true" if floor else "false")


def chunks(total, size):
    while total > 0:
        yield min(size, total)
        total -= size


def sized(eval_js, prelude, cmd, args, n, chunk, floor):
    length = eval_js(fill(SIZED_SETUP_JS, prelude, cmd, args, 0, floor))
    total = sum(eval_js(fill(SIZED_CALLS_JS, prelude, cmd, args, part, floor)) for part in chunks(n, chunk))
    page = sum(eval_js(fill(SIZED_PAGE_JS, prelude, cmd, args, part, floor)) for part in chunks(n, chunk))
    return {"total": total / n, "page": page / n, "length": length}


def cpu_per_call(eval_js, prelude, ui_pid, floor):
    """CPU seconds of the UI process per call with about 1 MiB of arguments."""
    eval_js(prelude + f"""
        const real = {MIB_ARGS};
        const length = JSON.stringify({{cmd: "set_close_to_tray", args: real}}).length;
        const bare = JSON.stringify({{cmd: "set_close_to_tray", args: {{payload: ""}}}}).length;
        window.__mib = {"true" if floor else "false"} ? {{payload: "7".repeat(length - bare)}} : real;
        for (let i = 0; i < 5; i++) await call("set_close_to_tray", window.__mib);
        return length;""")
    before = cpu_seconds([ui_pid])
    for part in chunks(MIB_CALLS, MIB_CHUNK):
        eval_js(prelude + f"""
            for (let i = 0; i < {part}; i++) await call("set_close_to_tray", window.__mib);
            return true;""")
    return (cpu_seconds([ui_pid]) - before) / MIB_CALLS


def measure(eval_js, prelude, emit, listen, ui_pid, floor, groups):
    figures = {}
    if "round trips" in groups:
        figures.update({cmd: eval_js(timing_js(prelude, cmd, args, n)) / n for cmd, args, n, _ in COMMANDS})
    if "badge" in groups:
        for label, cmd, args, n, chunk, _, _ in SIZED:
            figures[label] = sized(eval_js, prelude, cmd, args, n, chunk, floor)
    if "bytes" in groups:
        figures["bytes"] = cpu_per_call(eval_js, prelude, ui_pid, floor)
    if "events" in groups:
        listen()
        figures["events"] = events_ms(eval_js, emit)
    return figures


def brivel_round(session, groups):
    app = session.launch()
    try:
        app.wait_mounted()
        tray_item(app).menu_layout()  # a tray host reads the menu once it has the item
        wait_idle(app.pid)
        tree = process_tree(app.pid)
        figures = measure(
            app.eval, BRIVEL_PRELUDE,
            lambda: app.request({"op": "emit", "event": "tick", "payload": {"n": 1}, "repeat": EVENTS}),
            lambda: app.eval('await window.__BRIVEL__.event.listen("tick", () => window.__onTick()); return true;'),
            app.pid, False, groups)
    finally:
        app.terminate()
    wait_gone(tree)
    return figures


def floor_round(session, binary, groups):
    floor = Floor(binary, session.env())
    try:
        wait_idle(floor.proc.pid)
        tree = process_tree(floor.proc.pid)
        figures = measure(floor.eval, "", lambda: floor.eval("emitTicks(); return true;"),
                          lambda: floor.eval('listen("tick", () => window.__onTick()); return true;'),
                          floor.proc.pid, True, groups)
    finally:
        floor.close()
    wait_gone(tree)
    return figures


def start_desktop_services(session, notification_server, answering_server):
    """A tray host's watcher and a notification server, so that the tray texts and the notifications
    reach live services as they do on a desktop. Answers the answering server's process, or None."""
    start_sni_watcher(session, session.tmp / "watcher.log")
    answering = None
    if notification_server == "answering":
        answering = subprocess.Popen([answering_server], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
                                     start_new_session=True,
                                     env=session.env())
        session.helpers.append(answering)
        if answering.stdout.readline().strip() != "owned":
            raise Failure("the answering notification server did not start")
    else:
        session.spawn_helper(["dunst"])
    wait_until(lambda: "true" in subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
         "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.Notifications"],
        capture_output=True, text=True).stdout, 30, "the notification server to own its name")
    return answering


def notifications_received(answering):
    """Ends the answering server; the count of notifications it says it received."""
    answering.send_signal(signal.SIGTERM)
    out, _ = answering.communicate(timeout=10)
    words = out.split()
    return int(words[-1]) if words[-2:-1] == ["notified"] else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brivel", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--pairs", type=int, default=PAIRS)
    parser.add_argument("--only", action="append", choices=GROUPS, help="measure only these groups")
    parser.add_argument("--notification-server", choices=("answering", "dunst"), default="answering",
                        help="the answering one only answers; dunst draws every notification")
    parser.add_argument("--answering-server", default=str(Path(__file__).resolve().parents[2] / "build" / "bench" /
                                                            "bridge" / "bench_answering_server"),
                        help="the answering server's program (bench_answering_server)")
    args = parser.parse_args()
    groups = set(args.only or GROUPS)
    os.environ["BRIVEL_BIN"] = args.brivel
    try:
        with Session() as session:
            answering = start_desktop_services(session, args.notification_server, args.answering_server)
            pairs = run_pairs(args.pairs, lambda: brivel_round(session, groups),
                              lambda: floor_round(session, args.floor, groups))
            received = notifications_received(answering) if answering else None
    except (Failure, Transient) as error:
        sys.exit(f"bench_bridge: {error}")

    if "round trips" in groups:
        for cmd, _, n, goal in COMMANDS:
            b = sorted(p[0][cmd] for p in pairs)
            f = sorted(p[1][cmd] for p in pairs)
            print(f"{cmd} round trip (total of {n} calls): Brivel {b[len(b) // 2] * 1000:.0f} us, "
                  f"floor {f[len(f) // 2] * 1000:.0f} us")
            print(ratio_line(f"  {cmd} ratio", [b_ / f_ for b_, f_ in ((p[0][cmd], p[1][cmd]) for p in pairs)], goal))
        if received is not None:
            sent = len(pairs) * (WARM_UP + NOTIFICATIONS)
            print(f"  notifications the answering server received: {received} of {sent} sent")
    if "badge" in groups:
        for label, _, _, n, _, goal, page_off in SIZED:
            b = sorted(p[0][label]["total"] for p in pairs)
            f = sorted(p[1][label]["total"] for p in pairs)
            page = sorted(p[0][label]["page"] for p in pairs)
            print(f"{label} ({pairs[0][0][label]['length']} characters of JSON, total of {n} calls): Brivel "
                  f"{b[len(b) // 2] * 1000:.0f} us (the page's JSON {page[len(page) // 2] * 1000:.0f} us), "
                  f"floor {f[len(f) // 2] * 1000:.0f} us")
            ratios = [((p[0][label]["total"] - (p[0][label]["page"] if page_off else 0)) / p[1][label]["total"])
                      for p in pairs]
            print(ratio_line(f"  {label} ratio, {'the shell' + chr(39) + 's share' if page_off else 'page to answer'}",
                             ratios, goal))
    if "bytes" in groups:
        b = sorted(p[0]["bytes"] for p in pairs)
        f = sorted(p[1]["bytes"] for p in pairs)
        print(f"UI process CPU per call with 1 MiB of arguments (total of {MIB_CALLS} calls): Brivel "
              f"{b[len(b) // 2] * 1000:.1f} ms, floor {f[len(f) // 2] * 1000:.1f} ms")
        print(ratio_line("  per-byte ratio", [p[0]["bytes"] / p[1]["bytes"] for p in pairs], MIB_GOAL))
    if "events" in groups:
        print(ratio_line(f"{EVENTS} events ratio", [p[0]["events"] / p[1]["events"] for p in pairs]))


if __name__ == "__main__":
    main()
