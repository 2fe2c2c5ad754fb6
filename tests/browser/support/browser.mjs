// Headless Chromium for the browser tests: Debian's build, a fresh empty profile per launch, and an
// optional stand-in for the desktop shell's page object.
import { existsSync } from "node:fs";
import { after, before } from "node:test";

import { chromium } from "playwright-core";

import { distDir } from "./dist.mjs";
import { startServer } from "./server.mjs";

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

// A stand-in for the shell's page object, with the shape the shell gives it (frozen, not writable,
// there before any page script runs), and its knobs and records on `__brivelStub`:
// - `answers`: command -> value it answers (a case may change them while the page runs);
//   `rejections`: command -> error text it rejects with;
//   `held`: commands whose answers wait for __brivelStub.release(command);
// - `calls`: every command in the order it reached the "shell", plugin commands included;
// - `windowCalls`: the window operations called; `emit(event, payload)` delivers a shell event.
function installPageObject({ label, answers = {}, rejections = {}, held = [] }) {
  const calls = [];
  const windowCalls = [];
  const listeners = [];
  const waiting = new Map();
  let nextId = 1;

  function invoke(cmd, args = {}) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    calls.push({ cmd, args: raw ? "bytes" : JSON.parse(JSON.stringify(args)) });
    if (Object.hasOwn(rejections, cmd)) return Promise.reject(rejections[cmd]);
    const answer = Object.hasOwn(answers, cmd) ? answers[cmd] : null;
    if (!held.includes(cmd)) return Promise.resolve(answer);
    return new Promise((resolve) => waiting.set(cmd, [...(waiting.get(cmd) ?? []), () => resolve(answer)]));
  }

  class Channel {
    constructor() {
      this.id = nextId++;
      this.onmessage = null;
    }
    toJSON() {
      return `__CHANNEL__:${this.id}`;
    }
  }

  const event = Object.freeze({
    listen(name, handler) {
      const id = nextId++;
      return invoke("plugin:event|listen", { event: name, handler: id }).then(() => {
        listeners.push({ name, handler, id });
        return async () => {
          await invoke("plugin:event|unlisten", { event: name, eventId: id });
        };
      });
    },
  });

  const operation = (name, cmd) => () => {
    windowCalls.push(name);
    return invoke(cmd, { label });
  };
  const currentWindow = Object.freeze({
    label,
    minimize: operation("minimize", "plugin:window|minimize"),
    toggleMaximize: operation("toggleMaximize", "plugin:window|toggle_maximize"),
    close: operation("close", "plugin:window|close"),
  });

  Object.defineProperty(globalThis, "__BRIVEL__", {
    value: Object.freeze({
      core: Object.freeze({ invoke, Channel }),
      event,
      window: Object.freeze({ getCurrentWindow: () => currentWindow }),
    }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  globalThis.__brivelStub = {
    answers,
    calls,
    windowCalls,
    listened: () => listeners.map((l) => l.name),
    emit(name, payload) {
      for (const l of listeners) if (l.name === name) l.handler({ event: name, id: l.id, payload });
    },
    release(cmd) {
      for (const resolve of waiting.get(cmd) ?? []) resolve();
      waiting.delete(cmd);
    },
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

// A new page with its console messages (text and separate values) and page errors collected.
// `label` undefined means no page object at all (a plain browser); `stub` configures the page
// object (see installPageObject); `storage` is put into local storage before the page loads;
// `userAgent` replaces the browser's; `zoom` (a factor) shows the page as the shell's zoom does in a
// window of `window` pixels (width, height): fewer page pixels, each drawn larger.
export async function openPage(browser, { label, stub = {}, storage, userAgent, zoom, window } = {}) {
  const options = userAgent ? { userAgent } : {};
  if (zoom) {
    const [width, height] = window ?? [1280, 800];
    Object.assign(options, { viewport: { width: Math.round(width / zoom), height: Math.round(height / zoom) }, deviceScaleFactor: zoom });
  }
  const context = await browser.newContext(options);
  await context.addInitScript(recordStart);
  if (storage) {
    await context.addInitScript((entries) => {
      // Once per page: a reload keeps what the client stored.
      if (sessionStorage.getItem("brivel-test-seeded")) return;
      sessionStorage.setItem("brivel-test-seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  if (label !== undefined) await context.addInitScript(installPageObject, { label, ...stub });
  const page = await context.newPage();
  const console_ = [];
  const errors = [];
  page.on("console", async (message) => {
    const entry = { type: message.type(), text: message.text(), values: [] };
    console_.push(entry);
    for (const arg of message.args()) entry.values.push(await arg.jsonValue().catch(() => "?"));
  });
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

// One browser and one server for the cases of a describe block, closed after them together with
// every page opened through `open`.
export function servedBrowser() {
  const served = {
    browser: null,
    server: null,
    contexts: [],
    async open(options) {
      const session = await openPage(served.browser, options);
      served.contexts.push(session.context);
      return session;
    },
  };
  before(async () => {
    served.server = await startServer(distDir());
    served.browser = await launchBrowser();
  });
  after(async () => {
    for (const context of served.contexts) await context.close().catch(() => {});
    await served.browser?.close();
    await served.server?.close();
  });
  return served;
}
