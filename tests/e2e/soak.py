"""Long runs of the road between the shell and its pages: what the shell hands a page on the way
must not stay behind in the shell's own process."""

import re
from pathlib import Path

from harness import check, main, wait_until

MIB = 1024 * 1024
# Events of one megabyte, sent in small batches so that no more than a batch is ever in flight
# and the allocator never has to hold many of them at once.
PAYLOAD = "x" * MIB
BATCH = 10
WARM_UP_BATCHES = 3
SOAK_BATCHES = 20
# The anonymous memory the soak may add: caches and allocator slack stay far below it, while an
# event that stayed behind would add about its own megabyte each (some 200 MiB here).
GROWTH_LIMIT_MIB = 64

LISTEN_JS = """
window.__received = 0;
await window.__BRIVEL__.event.listen('soak', () => { window.__received += 1; });
return true
"""


def anonymous_kib(pid):
    """The process's own share of its anonymous memory (the heap, where a leak shows)."""
    text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    found = re.search(r"^Pss_Anon:\s+(\d+) kB", text, re.M) or re.search(r"^Rss:\s+(\d+) kB", text, re.M)
    return int(found.group(1))


def deliver(app, batches):
    for _ in range(batches):
        expected = app.eval("return window.__received") + BATCH
        app.request({"op": "emit", "event": "soak", "payload": PAYLOAD, "repeat": BATCH})
        wait_until(lambda: app.eval("return window.__received") >= expected, 30,
                   f"the page to receive {expected} events")


def event_delivery_memory(s):
    app = s.launch()
    app.wait_mounted()
    app.eval(LISTEN_JS)
    # The first deliveries fill what is filled once (script caches, buffers of the connection).
    deliver(app, WARM_UP_BATCHES)
    before = anonymous_kib(app.pid)
    deliver(app, SOAK_BATCHES)
    after = anonymous_kib(app.pid)
    growth_mib = (after - before) / 1024
    sent_mib = SOAK_BATCHES * BATCH * len(PAYLOAD) / MIB
    check(growth_mib < GROWTH_LIMIT_MIB,
          f"the shell's anonymous memory grew by {growth_mib:.0f} MiB while it delivered {sent_mib:.0f} MiB "
          f"of events (from {before // 1024} MiB to {after // 1024} MiB; the limit is {GROWTH_LIMIT_MIB} MiB)")


if __name__ == "__main__":
    main({"event_delivery_memory": event_delivery_memory})
