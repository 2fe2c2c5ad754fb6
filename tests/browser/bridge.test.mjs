// The client's half of the desktop bridge against a stand-in for the shell's page object: what it
// sends at start and in which order, how it takes failures, the title bar's window buttons, the
// shell events of the main view, and the environments where the desktop parts stay away.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { loadAndSettle, servedBrowser } from "./support/browser.mjs";
import { ANDROID_UA, commandsOf, toastsOf, until } from "./support/stub.mjs";

const subscriptionsOf = (page) =>
  page.evaluate(() => __brivelStub.calls.filter((c) => c.cmd === "plugin:event|listen").map((c) => c.args.event));
const bridgeWarnings = (messages) =>
  messages.filter((m) => m.type === "warning" && /^brivel (desktop|window):/.test(m.text)).map((m) => m.values);

const voice = (prefs) => ({ "brivel.voice": JSON.stringify(prefs) });

describe("desktop bridge", () => {
  const served = servedBrowser();

  // Opens and starts the page; with `settleOn`, waits until that command reached the shell.
  async function start(options, settleOn) {
    const session = await served.open(options);
    if (options.clock) await session.page.clock.install();
    const outcome = await loadAndSettle(session.page, served.server.url);
    assert.deepEqual(outcome.failures, []);
    assert.deepEqual(session.errors, []);
    if (settleOn) {
      await until(async () => (await commandsOf(session.page)).some(([cmd]) => cmd === settleOn), settleOn);
    }
    // From here on the page's time moves only when the test moves it: a slow machine must not
    // bring a timer closer than the test thinks. Paused a second ahead: the clock runs on between
    // reading it and pausing it, and a pause in its past is refused.
    if (options.clock) await session.page.clock.pauseAt((await session.page.evaluate(() => Date.now())) + 1000);
    return session;
  }

  test("outside the shell every bridge call answers null without a warning, and the full client mounts", async () => {
    const { page, console: messages } = await start({});
    const seen = await page.evaluate(async () => {
      const glue = await import(document.querySelector('link[rel="modulepreload"][href*="glue.js"]').href);
      return {
        invoked: await glue.desktopInvoke("set_zoom", '{"factor":1.5}'),
        badArgs: await glue.desktopInvoke("notify", "not json"),
        listened: await glue.desktopListen("keybind", () => {}),
        label: glue.windowLabel(),
        desktop: glue.isDesktop(),
        android: glue.isAndroid(),
        installer: glue.androidInstaller(),
        views: [...document.querySelectorAll("[data-view]")].map((e) => e.dataset.view),
        titlebar: document.querySelector(".titlebar") !== null,
        title: document.title,
      };
    });
    assert.deepEqual(seen, {
      invoked: null,
      badArgs: null,
      listened: undefined,
      label: "",
      desktop: false,
      android: false,
      installer: "",
      views: ["main"],
      titlebar: false,
      title: "Brivel",
    });
    assert.deepEqual(bridgeWarnings(messages), []);
  });

  test("the main window sends the user's choices in call order, without waiting for answers", async () => {
    const { page } = await start(
      {
        label: "main",
        // Held answers: the commands after them leave all the same.
        stub: { held: ["set_tray_labels", "set_keybinds"] },
        storage: {
          "brivel.lang": "de",
          ...voice({
            keybinds: [
              { action: "toggle_mute", keys: "Ctrl+KeyM" },
              { action: "overlay_unlock", keys: "Shift+F1" },
              { action: "leave_call", keys: "" },
            ],
            push_to_talk: true,
            ptt_key: "KeyV",
            close_to_tray: false,
            zoom: 90,
          }),
        },
      },
      "set_zoom",
    );
    assert.deepEqual(await commandsOf(page), [
      [
        "set_tray_labels",
        {
          open: "Brivel öffnen",
          quit: "Brivel beenden",
          one: "Brivel — 1 ungelesene Erwähnung",
          other: "Brivel — {{ count }} ungelesene Erwähnungen",
        },
      ],
      [
        "set_keybinds",
        {
          binds: [
            { action: "toggle_mute", keys: "Ctrl+KeyM" },
            { action: "ptt", keys: "KeyV" },
          ],
        },
      ],
      ["set_close_to_tray", { on: false }],
      ["set_zoom", { factor: 0.9 }],
      // The settings screen, built after them, asks for the login entry.
      ["get_autostart", {}],
    ]);
    assert.deepEqual(await subscriptionsOf(page), ["keybind", "open_channel", "overlay_unlocked", "overlay_action"]);
    const shown = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      titles: [...document.querySelectorAll(".titlebar-btn")].map((b) => b.title),
    }));
    assert.deepEqual(shown, { lang: "de", titles: ["Minimieren", "Maximieren", "Schließen"] });
  });

  test("unreadable stored preferences give the defaults and stay as they were", async () => {
    const stored = { "brivel.settings": "{not json", "brivel.voice": "[1,2", "brivel.server": "https://chat.example" };
    const { page } = await start({ label: "main", storage: stored }, "set_close_to_tray");
    const commands = await commandsOf(page);
    assert.deepEqual(
      commands.map(([cmd]) => cmd),
      ["set_tray_labels", "set_keybinds", "set_close_to_tray", "get_autostart"],
      "no zoom at 100",
    );
    assert.deepEqual(commands[1][1], { binds: [] });
    assert.deepEqual(commands[2][1], { on: true });
    const kept = await page.evaluate((keys) => keys.map((k) => localStorage.getItem(k)), Object.keys(stored));
    assert.deepEqual(kept, Object.values(stored));
  });

  const ANSWERS = [
    {
      name: "a rejected command gives one warning and its caller sees null",
      stub: { rejections: { set_keybinds: "Command set_keybinds not allowed by ACL" } },
      warnings: [["brivel desktop:", "set_keybinds", "Command set_keybinds not allowed by ACL"]],
      toasts: [],
    },
    {
      name: "keys the shell could not register give one notice",
      stub: { answers: { set_keybinds: ["Ctrl+KeyM", "Digit1"] } },
      warnings: [],
      toasts: ["Another app already uses Ctrl + M, 1 — pick a different key."],
    },
  ];
  for (const c of ANSWERS) {
    test(c.name, async () => {
      const storage = voice({ keybinds: [{ action: "toggle_mute", keys: "Ctrl+KeyM" }] });
      const { page, console: messages } = await start({ label: "main", stub: c.stub, storage }, "set_close_to_tray");
      if (c.warnings.length > 0) await until(() => bridgeWarnings(messages).length > 0, "the warning");
      if (c.toasts.length > 0) await until(async () => (await toastsOf(page)).length > 0, "the notice");
      // A later event round trip: anything the answer caused has happened by then.
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.deepEqual(bridgeWarnings(messages), c.warnings);
      assert.deepEqual(await toastsOf(page), c.toasts);
    });
  }

  test("the title bar's buttons minimize, toggle maximize and close the window", async () => {
    const { page, console: messages } = await start(
      { label: "main", stub: { rejections: { "plugin:window|close": "window closing refused" } } },
      "set_close_to_tray",
    );
    const bar = await page.evaluate(() => {
      const titlebar = document.querySelector(".titlebar");
      const name = titlebar.querySelector(".titlebar-name");
      return {
        drag: [titlebar.getAttribute("data-brivel-drag-region"), name.getAttribute("data-brivel-drag-region")],
        inMain: titlebar.closest('[data-view="main"]') !== null,
        buttons: [...titlebar.querySelectorAll("button")].map((b) => ({
          className: b.className,
          title: b.title,
          glyph: [b.querySelector("svg")?.getAttribute("width"), b.querySelector("svg")?.getAttribute("height")],
        })),
      };
    });
    assert.deepEqual(bar.drag, ["", ""]);
    assert.ok(bar.inMain);
    assert.deepEqual(bar.buttons, [
      { className: "titlebar-btn", title: "Minimise", glyph: ["10", "10"] },
      { className: "titlebar-btn", title: "Maximise", glyph: ["10", "10"] },
      { className: "titlebar-btn close", title: "Close", glyph: ["10", "10"] },
    ]);

    for (const title of ["Minimise", "Maximise", "Close"]) await page.click(`.titlebar button[title="${title}"]`);
    assert.deepEqual(await page.evaluate(() => __brivelStub.windowCalls), ["minimize", "toggleMaximize", "close"]);
    await until(() => bridgeWarnings(messages).length > 0, "the window warning");
    assert.deepEqual(bridgeWarnings(messages), [["brivel window:", "window closing refused"]]);
  });

  test("open_channel opens the channel for a number or digits, and ignores anything else", async () => {
    const { page } = await start({ label: "main" }, "set_close_to_tray");
    const STEPS = [
      { payload: 42, channel: "42" },
      { payload: "7", channel: "7" },
      { payload: "abc", channel: "7" },
      { payload: "42", channel: "42" },
      { payload: 4.5, channel: "42" },
      { payload: null, channel: "42" },
      { payload: -3, channel: "-3" },
    ];
    for (const step of STEPS) {
      const channel = await page.evaluate((payload) => {
        __brivelStub.emit("open_channel", payload);
        return document.querySelector(".app-main").dataset.channel;
      }, step.payload);
      assert.equal(channel, step.channel, `after ${JSON.stringify(step.payload)}`);
    }
  });

  test("keybind events need both the action and the down flag", async () => {
    const { page } = await start({ label: "main" }, "set_close_to_tray");
    // "next_preset" with no presets saved shows a notice on a press: a visible trace of each event.
    const STEPS = [
      { payload: { action: "next_preset", down: true }, notices: 1 },
      { payload: { action: "next_preset" }, notices: 1 },
      { payload: { down: true }, notices: 1 },
      { payload: ["next_preset", true], notices: 2 },
      { payload: { action: "next_preset", down: false }, notices: 2 },
      { payload: ["next_preset"], notices: 2 },
      { payload: { action: "next_preset", down: true, extra: 1 }, notices: 3 },
    ];
    for (const step of STEPS) {
      const notices = await page.evaluate((payload) => {
        __brivelStub.emit("keybind", payload);
        return document.querySelectorAll(".toast").length;
      }, step.payload);
      assert.equal(notices, step.notices, `after ${JSON.stringify(step.payload)}`);
    }
    assert.equal((await toastsOf(page))[0], "Save another preset to switch between them.");
  });

  test("the overlay window mounts only the overlay view and sends nothing of the main view", async () => {
    const { page } = await start({ label: "overlay" });
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    const seen = await page.evaluate(() => ({
      views: [...document.querySelectorAll("[data-view]")].map((e) => e.dataset.view),
      titlebar: document.querySelector(".titlebar") !== null,
    }));
    assert.deepEqual(seen, { views: ["overlay"], titlebar: false });
    // Only the overlay view's own: its two events, then that it is ready for the state.
    await until(async () => (await commandsOf(page)).length > 0, "overlay_ready");
    assert.deepEqual(await commandsOf(page), [["overlay_ready", {}]]);
    assert.deepEqual(await subscriptionsOf(page), ["overlay_state", "overlay_unlocked"]);
  });

  test("in the mobile host the desktop parts stay away", async () => {
    const { page } = await start({
      label: "main",
      userAgent: ANDROID_UA,
      storage: voice({ keybinds: [{ action: "toggle_mute", keys: "Ctrl+KeyM" }], zoom: 120 }),
    });
    await until(async () => (await subscriptionsOf(page)).length === 2, "the subscriptions");
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.deepEqual(await subscriptionsOf(page), ["keybind", "open_channel"]);
    assert.deepEqual(await commandsOf(page), []);
    assert.equal(await page.evaluate(() => document.querySelector(".titlebar")), null);
  });

  test("an update the shell holds shows in the title bar; a failed install hides it with a notice", async () => {
    const { page } = await start(
      { label: "main", clock: true, stub: { answers: { check_update: "0.17.0", install_update: null } } },
      "set_close_to_tray",
    );
    // The page's start took some real time before the clock was paused; a few seconds of margin.
    await page.clock.fastForward(55_000);
    assert.ok(!(await commandsOf(page)).some(([cmd]) => cmd === "check_update"), "no check in the first minute");
    await page.clock.fastForward(5_000);
    await page.waitForSelector(".titlebar-update");
    const offer = await page.evaluate(() => {
      const button = document.querySelector(".titlebar-update");
      return { title: button.title, text: button.textContent, next: button.nextElementSibling.title };
    });
    assert.deepEqual(offer, { title: "Restart Brivel to update to 0.17.0", text: "Update", next: "Minimise" });

    await page.click(".titlebar-update");
    await page.waitForSelector(".titlebar-update", { state: "detached" });
    assert.deepEqual(await toastsOf(page), ["Couldn't install the update. Brivel will try again later."]);
    assert.deepEqual(
      (await commandsOf(page)).filter(([cmd]) => cmd.endsWith("_update")),
      [
        ["check_update", {}],
        ["install_update", {}],
      ],
    );
  });
});
