// What the browser cases share about the page and the stand-in for the shell's page object.

export const ANDROID_UA =
  "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36";

// Waits (polling, without a fixed delay) until `check` answers true; fails with `what` otherwise.
export async function until(check, what, timeout = 5000) {
  const end = Date.now() + timeout;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The pictures the page draws for the shell; they leave whenever a drawing is done, so the cases
// about the order of the other commands leave them out (badge.test.mjs looks at them).
export const PICTURE_COMMANDS = ["set_badge", "set_app_icon"];

// The main view's overlay feed asks once and then sends the overlay's state on every change of it;
// overlay.test.mjs looks at those, the cases about the order of the other commands leave them out.
export const OVERLAY_FEED_COMMANDS = ["overlay_supported", "overlay_set"];

// The program's commands as the shell got them, without the shell's own plugin commands and the
// pictures.
export const commandsOf = (page) =>
  page.evaluate(
    (pictures) =>
      __brivelStub.calls
        .filter((c) => !c.cmd.startsWith("plugin:") && !pictures.includes(c.cmd))
        .map((c) => [c.cmd, c.args]),
    [...PICTURE_COMMANDS, ...OVERLAY_FEED_COMMANDS],
  );

// The texts of the toasts the page shows now.
export const toastsOf = (page) => page.evaluate(() => [...document.querySelectorAll(".toast")].map((t) => t.textContent));
