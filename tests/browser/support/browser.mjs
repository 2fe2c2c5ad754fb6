// Headless Chromium for the browser tests: Debian's build, a fresh empty profile per launch, and an
// optional stand-in for the desktop shell's page object.
import { existsSync } from "node:fs";

import { chromium } from "playwright-core";

const CHROMIUM = process.env.BRIVEL_CHROMIUM || "/usr/bin/chromium";

export async function launchBrowser() {
  if (!existsSync(CHROMIUM)) throw new Error(`no Chromium at ${CHROMIUM}: run scripts/setup`);
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

// The parts of the shell's page object the client uses, with the window label the shell would give.
// It is defined before any page script runs, as the shell does.
function installPageObject(label) {
  const window_ = { label, minimize: async () => {}, toggleMaximize: async () => {}, close: async () => {} };
  globalThis.__BRIVEL__ = {
    core: { invoke: async () => null, Channel: class {} },
    event: { listen: async () => () => {} },
    window: { getCurrentWindow: () => window_ },
  };
}

// Notes how the start ended: the inline script's announcement, or the first error (a script that
// failed to load or to run) on the window.
function recordStart() {
  globalThis.__brivelTest = { started: null, failures: [] };
  addEventListener("brivel-app-started", (event) => {
    globalThis.__brivelTest.started = { exports: Object.keys(event.detail.wasm) };
  });
  addEventListener(
    "error",
    (event) => globalThis.__brivelTest.failures.push(event.message || `${event.target?.tagName} failed`),
    true,
  );
}

// A new page with its console messages and page errors collected. `label` undefined means no page
// object at all (a plain browser).
export async function openPage(browser, { label } = {}) {
  const context = await browser.newContext();
  await context.addInitScript(recordStart);
  if (label !== undefined) await context.addInitScript(installPageObject, label);
  const page = await context.newPage();
  const console_ = [];
  const errors = [];
  page.on("console", (message) => console_.push({ type: message.type(), text: message.text() }));
  page.on("pageerror", (error) => errors.push(error.message));
  return { page, context, console: console_, errors };
}

// Loads the page and waits until the start either was announced or failed; answers which, with the
// failures seen.
export async function loadAndSettle(page, url, timeout = 15000) {
  await page.goto(url);
  await page.waitForFunction(() => __brivelTest.started !== null || __brivelTest.failures.length > 0, null, {
    timeout,
  });
  return page.evaluate(() => __brivelTest);
}
