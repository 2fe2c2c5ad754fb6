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

// The program's commands as the shell got them, without the shell's own plugin commands.
export const commandsOf = (page) =>
  page.evaluate(() => __brivelStub.calls.filter((c) => !c.cmd.startsWith("plugin:")).map((c) => [c.cmd, c.args]));

// The texts of the toasts the page shows now.
export const toastsOf = (page) => page.evaluate(() => [...document.querySelectorAll(".toast")].map((t) => t.textContent));
