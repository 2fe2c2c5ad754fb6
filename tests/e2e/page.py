"""The page from the embedded bundle, and a bundle whose inline script lost its hash."""

import os
import time

from harness import MOUNT_TIMEOUT, check, check_eq, colour_histogram, holds_for, main, wait_until

STARTED_JS = "return typeof window.wasmBindings === 'object' && window.wasmBindings !== null"
NOT_STARTED_JS = ("return document.querySelector('[data-view]') === null"
                  " && typeof window.wasmBindings === 'undefined'")
LOADED_JS = "return document.readyState === 'complete' && document.title === 'Brivel'"


def bundle_page(s):
    app = s.launch()
    app.wait_mounted()
    check(app.eval(STARTED_JS), "window.wasmBindings is not set although the view is mounted")
    check_eq(app.eval("return getComputedStyle(document.body).backgroundColor"), "rgb(12, 12, 34)",
             "body background")
    check_eq(app.eval("return document.documentElement.lang"), "en", "html lang")
    xid = app.wait_shown()
    shot = s.tmp / "main.png"
    wait_until(lambda: colour_histogram(xid, shot).get("#0C0C22"), 10,
               "the window to show the page's ground colour #0c0c22")


def tampered_page(s):
    tampered = os.environ.get("BRIVEL_TAMPERED_BIN")
    check(tampered, "BRIVEL_TAMPERED_BIN is not set (the Brivel-tampered target is missing)")
    # The real program first, in the same conditions: it shows the client can start here,
    # and how long that takes sets how long the tampered one is watched.
    started = time.monotonic()
    real = s.launch()
    real.wait_mounted()
    took = time.monotonic() - started
    check_eq(real.terminate(), 0, "exit code of the real program")

    app = s.launch(binary=tampered)
    wait_until(lambda: app.eval(LOADED_JS), MOUNT_TIMEOUT, "the tampered page to load")
    holds_for(lambda: app.eval(NOT_STARTED_JS), max(10.0, 3 * took),
              "the client not starting from a page whose script does not match its hash")


if __name__ == "__main__":
    main({"bundle_page": bundle_page, "tampered_page": tampered_page})
