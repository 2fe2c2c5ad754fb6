// The settings screen against a stand-in for the shell's page object: which sections show where,
// what each switch and control sends to the shell and in which order, what the page keeps of it,
// how a refused startup change shows, and the language choice with the tray texts that follow it.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { loadAndSettle, servedBrowser } from "./support/browser.mjs";
import { ANDROID_UA, commandsOf, toastsOf, until } from "./support/stub.mjs";

// One more turn of the page's event loop: whatever an answer caused has happened by then.
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
const storedVoice = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("brivel.voice") ?? "{}"));

const SWITCH = {
  autostart: '[data-setting="settings.system.autostart"] input',
  minimized: '[data-setting="settings.system.minimized"] input',
  tray: '[data-setting="settings.system.tray"] input',
};
const ZOOM = '[data-setting="settings.appearance.zoom"] select';
const LANGUAGE = '[data-setting="settings.language"]';
const TEST_BUTTON = '[data-setting="settings.notif.test"]';

const switches = (page) =>
  page.evaluate((selectors) => Object.fromEntries(Object.entries(selectors).map(([k, s]) => [k, document.querySelector(s).checked])), SWITCH);

// What the screen shows: each section's marker and heading, and the texts of its rows.
const screenOf = (page) =>
  page.evaluate(() => ({
    title: document.querySelector(".settings-title")?.textContent,
    inMain: document.querySelector('.app-main [data-screen="settings"]') !== null,
    sections: [...document.querySelectorAll(".settings-section")].map((s) => ({
      name: s.dataset.section,
      heading: s.querySelector(".settings-heading").textContent,
      rows: [...s.querySelectorAll("[data-setting]")].map((r) =>
        r.tagName === "SELECT"
          ? [...r.options].map((o) => o.textContent).join("|")
          : [...r.querySelectorAll(".setting-label, .setting-hint")].map((t) => t.textContent).join(" / ") || r.textContent,
      ),
    })),
  }));

// A stand-in for the browser's web notifications: its permission, the answer to asking for it, and
// every notification made, with what it was made with.
function fakeNotifications({ permission, answer }) {
  const made = [];
  let current = permission;
  class FakeNotification {
    static get permission() {
      return current;
    }
    static async requestPermission() {
      globalThis.__notifications.asked += 1;
      current = answer;
      return answer;
    }
    constructor(title, options) {
      made.push({ title, ...options });
    }
  }
  globalThis.Notification = FakeNotification;
  globalThis.__notifications = { made, asked: 0 };
}

describe("settings screen", () => {
  const served = servedBrowser();

  // Opens and starts the page; inside the shell, waits until the screen asked for the login entry.
  async function start(options, { notifications } = {}) {
    const session = await served.open(options);
    if (notifications) await session.context.addInitScript(fakeNotifications, notifications);
    const outcome = await loadAndSettle(session.page, served.server.url);
    assert.deepEqual(outcome.failures, []);
    assert.deepEqual(session.errors, []);
    await session.page.waitForSelector('[data-screen="settings"]');
    if (options.label !== undefined && !options.userAgent) {
      await until(async () => (await commandsOf(session.page)).some(([cmd]) => cmd === "get_autostart"), "get_autostart");
      await settle(session.page);
    }
    return session;
  }

  // The commands sent after the start's own (which end with get_autostart).
  async function sentSinceStart(page) {
    const all = await commandsOf(page);
    return all.slice(all.findIndex(([cmd]) => cmd === "get_autostart") + 1);
  }

  test("the desktop shell shows every section in the interface language", async () => {
    const SCREENS = [
      {
        lang: "en",
        title: "Settings",
        sections: [
          {
            name: "system",
            heading: "System",
            rows: [
              "Open Brivel when your computer starts",
              "Start minimized / Start in the tray, out of your way.",
              "Minimize to tray / Closing the window keeps Brivel running in the tray, so calls and notifications carry on.",
            ],
          },
          { name: "appearance", heading: "Appearance", rows: ["Zoom level"] },
          { name: "app_icon", heading: "Icon and badge", rows: ["App icon", "Unread badge / Show the number of unread mentions on the icon and in the window title."] },
          {
            name: "keybinds",
            heading: "Keybinds",
            rows: [
              "Push to talk / Your microphone is live only while you hold the key.",
              "Push-to-talk key",
              "Unlock the overlay",
              "Shortcuts / They work even while a game or another app is in front. / No keybinds yet.",
            ],
          },
          { name: "overlay", heading: "Overlay", rows: ["Show the overlay over games", "Call panel", "Message notices", "Panel size", "See-through", "Panel corners"] },
          { name: "notifications", heading: "Notifications", rows: ["Send a test notification"] },
          { name: "language", heading: "Language", rows: ["English|Türkçe|Deutsch"] },
        ],
      },
      {
        lang: "de",
        title: "Einstellungen",
        sections: [
          {
            name: "system",
            heading: "System",
            rows: [
              "Brivel beim Start des Computers öffnen",
              "Minimiert starten / Im Infobereich starten, ohne im Weg zu sein.",
              "In den Infobereich minimieren / Beim Schließen des Fensters läuft Brivel im Infobereich weiter, damit Anrufe und Benachrichtigungen weitergehen.",
            ],
          },
          { name: "appearance", heading: "Darstellung", rows: ["Zoomstufe"] },
          { name: "app_icon", heading: "Symbol und Zähler", rows: ["App-Symbol", "Ungelesen-Zähler / Zeigt die Zahl ungelesener Erwähnungen auf dem Symbol und im Fenstertitel."] },
          {
            name: "keybinds",
            heading: "Tastenkürzel",
            rows: [
              "Push-to-Talk / Dein Mikrofon ist nur an, solange du die Taste gedrückt hältst.",
              "Push-to-Talk-Taste",
              "Overlay entsperren",
              "Kurzbefehle / Sie wirken auch, während ein Spiel oder eine andere App im Vordergrund ist. / Noch keine Tastenkürzel.",
            ],
          },
          { name: "overlay", heading: "Spiel-Overlay", rows: ["Overlay über Spielen zeigen", "Anrufleiste", "Nachrichtenhinweise", "Größe der Leisten", "Durchsichtigkeit", "Ecken der Leisten"] },
          { name: "notifications", heading: "Benachrichtigungen", rows: ["Testbenachrichtigung senden"] },
          { name: "language", heading: "Sprache", rows: ["English|Türkçe|Deutsch"] },
        ],
      },
      {
        lang: "tr",
        title: "Ayarlar",
        sections: [
          {
            name: "system",
            heading: "Sistem",
            rows: [
              "Bilgisayar açıldığında Brivel'i aç",
              "Küçültülmüş başlat / Sistem tepsisinde, yolundan çekilmiş olarak başla.",
              "Sistem tepsisine küçült / Pencereyi kapatmak Brivel'i tepside çalışır durumda tutar, böylece aramalar ve bildirimler devam eder.",
            ],
          },
          { name: "appearance", heading: "Görünüm", rows: ["Yakınlaştırma düzeyi"] },
          { name: "app_icon", heading: "Simge ve rozet", rows: ["Uygulama simgesi", "Okunmamış rozeti / Okunmamış bahsetmelerin sayısını simgede ve pencere başlığında göster."] },
          {
            name: "keybinds",
            heading: "Kısayol tuşları",
            rows: [
              "Bas konuş / Mikrofonun yalnızca tuşu basılı tuttuğun sürece açık olur.",
              "Bas konuş tuşu",
              "Katmanın kilidini aç",
              "Kısayollar / Bir oyun veya başka bir uygulama öndeyken de çalışırlar. / Henüz kısayol yok.",
            ],
          },
          { name: "overlay", heading: "Katman", rows: ["Katmanı oyunların üstünde göster", "Arama paneli", "Mesaj bildirimleri", "Panel boyutu", "Saydamlık", "Panel köşeleri"] },
          { name: "notifications", heading: "Bildirimler", rows: ["Test bildirimi gönder"] },
          { name: "language", heading: "Dil", rows: ["English|Türkçe|Deutsch"] },
        ],
      },
    ];
    // Started in Turkish (stored), then each language by the choice on the screen itself.
    const { page } = await start({ label: "main", storage: { "brivel.lang": "tr" } });
    for (const screen of [SCREENS[2], SCREENS[0], SCREENS[1]]) {
      if (screen.lang !== "tr") await page.selectOption(LANGUAGE, screen.lang);
      assert.deepEqual(await screenOf(page), { title: screen.title, inMain: true, sections: screen.sections }, screen.lang);
      assert.equal(await page.$eval(LANGUAGE, (s) => s.value), screen.lang);
    }
  });

  test("outside the desktop shell only the icon, notifications and language show, and not the icon in the mobile host", async () => {
    const CASES = [
      { options: {}, names: ["app_icon", "notifications", "language"] },
      { options: { label: "main", userAgent: ANDROID_UA }, names: ["notifications", "language"] },
    ];
    for (const { options, names: expected } of CASES) {
      const { page } = await start(options);
      const names = (await screenOf(page)).sections.map((s) => s.name);
      assert.deepEqual(names, expected, JSON.stringify(options));
      await settle(page);
      if (options.label !== undefined) assert.deepEqual(await commandsOf(page), [], "the mobile host sends nothing");
    }
  });

  test("the login entry the shell reports sets the autostart switch; anything but true is off", async () => {
    const ANSWERS = [
      { answer: true, on: true },
      { answer: null, on: false },
      { answer: "true", on: false },
    ];
    for (const c of ANSWERS) {
      const { page } = await start({ label: "main", stub: { answers: { get_autostart: c.answer } } });
      assert.equal((await switches(page)).autostart, c.on, JSON.stringify(c.answer));
    }
  });

  test("the switches send the startup and tray commands in order and keep the preferences", async () => {
    const { page } = await start({
      label: "main",
      stub: { answers: { get_autostart: false, set_launch: true } },
      storage: { "brivel.voice": JSON.stringify({ close_to_tray: true, start_minimized: false, zoom: 100 }) },
    });
    assert.deepEqual(await switches(page), { autostart: false, minimized: false, tray: true });

    // While autostart is off, start minimized is only remembered: the marker follows the next
    // change of the autostart switch.
    await page.click(SWITCH.minimized);
    await settle(page);
    assert.deepEqual(await sentSinceStart(page), []);
    assert.equal((await storedVoice(page)).start_minimized, true);

    await page.click(SWITCH.autostart);
    await until(async () => (await switches(page)).autostart, "the autostart switch");
    await page.click(SWITCH.minimized);
    await until(async () => (await sentSinceStart(page)).length === 2, "the second set_launch");
    await page.click(SWITCH.tray);
    await settle(page);

    assert.deepEqual(await sentSinceStart(page), [
      ["set_launch", { autostart: true, minimized: true }],
      ["set_launch", { autostart: true, minimized: false }],
      ["set_close_to_tray", { on: false }],
    ]);
    assert.deepEqual(await switches(page), { autostart: true, minimized: false, tray: false });
    const stored = await storedVoice(page);
    assert.deepEqual([stored.start_minimized, stored.close_to_tray], [false, false]);

    await page.click(SWITCH.autostart);
    await until(async () => !(await switches(page)).autostart, "autostart off");
    assert.deepEqual((await sentSinceStart(page)).at(-1), ["set_launch", { autostart: false, minimized: false }]);
    assert.deepEqual(await toastsOf(page), []);
  });

  test("a startup change the shell does not confirm shows one notice and keeps the switch", async () => {
    const FAILURES = [
      { name: "false", stub: { answers: { get_autostart: false, set_launch: false } }, on: false },
      { name: "null", stub: { answers: { get_autostart: false } }, on: false },
      { name: "a rejection", stub: { answers: { get_autostart: false }, rejections: { set_launch: "denied" } }, on: false },
      // Turning it off fails too: the switch stays on; the notice speaks the interface language.
      {
        name: "false when on, in German",
        stub: { answers: { get_autostart: true, set_launch: false } },
        on: true,
        lang: "de",
        toast: "Die Starteinstellung konnte nicht geändert werden.",
      },
    ];
    for (const c of FAILURES) {
      const storage = c.lang ? { "brivel.lang": c.lang } : undefined;
      const { page } = await start({ label: "main", stub: c.stub, storage });
      await page.click(SWITCH.autostart);
      await until(async () => (await toastsOf(page)).length > 0, `the notice (${c.name})`);
      await settle(page);
      assert.deepEqual(await toastsOf(page), [c.toast ?? "Couldn't change the startup setting."], c.name);
      assert.equal((await switches(page)).autostart, c.on, c.name);
      assert.deepEqual(await sentSinceStart(page), [["set_launch", { autostart: !c.on, minimized: false }]], c.name);
    }
  });

  test("the zoom control sends the factor and keeps the percentage", async () => {
    const { page } = await start({ label: "main", storage: { "brivel.voice": JSON.stringify({ zoom: 120 }) } });
    assert.equal(await page.$eval(ZOOM, (s) => s.value), "120", "a stored zoom off the usual steps shows");
    for (const percent of ["90", "100", "125"]) await page.selectOption(ZOOM, percent);
    await settle(page);
    assert.deepEqual(await sentSinceStart(page), [
      ["set_zoom", { factor: 0.9 }],
      ["set_zoom", { factor: 1 }],
      ["set_zoom", { factor: 1.25 }],
    ]);
    assert.equal((await storedVoice(page)).zoom, 125);
    const labels = await page.$eval(ZOOM, (s) => [...s.options].slice(0, 2).map((o) => o.textContent));
    assert.deepEqual(labels, ["50%", "67%"]);
  });

  test("a language choice sends the tray texts in it, with the count left to the shell", async () => {
    const { page } = await start({ label: "main" });
    const CHOICES = [
      {
        code: "de",
        labels: {
          open: "Brivel öffnen",
          quit: "Brivel beenden",
          one: "Brivel — 1 ungelesene Erwähnung",
          other: "Brivel — {{ count }} ungelesene Erwähnungen",
        },
        title: "Einstellungen",
      },
      {
        code: "tr",
        labels: {
          open: "Brivel'i aç",
          quit: "Brivel'den çık",
          one: "Brivel — 1 okunmamış bahsetme",
          other: "Brivel — {{ count }} okunmamış bahsetme",
        },
        title: "Ayarlar",
      },
      {
        code: "en",
        labels: {
          open: "Open Brivel",
          quit: "Quit Brivel",
          one: "Brivel — 1 unread mention",
          other: "Brivel — {{ count }} unread mentions",
        },
        title: "Settings",
      },
    ];
    for (const choice of CHOICES) {
      const earlier = (await commandsOf(page)).length;
      const sent = async () => (await commandsOf(page)).slice(earlier);
      await page.selectOption(LANGUAGE, choice.code);
      await until(async () => (await sent()).length > 0, `tray texts in ${choice.code}`);
      await settle(page);
      assert.deepEqual(await sent(), [["set_tray_labels", choice.labels]], choice.code);
      const shown = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        title: document.querySelector(".settings-title").textContent,
        stored: localStorage.getItem("brivel.lang"),
      }));
      assert.deepEqual(shown, { lang: choice.code, title: choice.title, stored: choice.code });
    }

    // The next start speaks the chosen language to the tray at once.
    await page.selectOption(LANGUAGE, "de");
    await page.reload();
    await until(async () => (await commandsOf(page)).length > 0, "the start's commands");
    assert.deepEqual((await commandsOf(page))[0], ["set_tray_labels", CHOICES[0].labels]);
  });

  test("the test notification goes to the shell with the flash setting", async () => {
    // The default is true: false shows that the setting is read.
    for (const flash of [false]) {
      const { page } = await start({
        label: "main",
        storage: { "brivel.settings": JSON.stringify({ flash }), "brivel.lang": "tr" },
      });
      await page.click(TEST_BUTTON);
      await until(async () => (await sentSinceStart(page)).length > 0, "notify");
      assert.deepEqual(await sentSinceStart(page), [
        ["notify", { title: "Brivel", body: "Bir bildirim böyle görünür.", flash }],
      ]);
    }
  });

  test("in a browser the test button asks for the permission and notifies only when granted", async () => {
    const CASES = [
      { permission: "default", answer: "granted", asked: 1, made: 1 },
      { permission: "default", answer: "denied", asked: 1, made: 0 },
      { permission: "denied", answer: "denied", asked: 1, made: 0 },
    ];
    for (const c of CASES) {
      const { page } = await start({}, { notifications: c });
      await page.click(TEST_BUTTON);
      await until(() => page.evaluate(() => __notifications.asked > 0), "the permission request");
      await settle(page);
      const seen = await page.evaluate(() => __notifications);
      assert.equal(seen.asked, c.asked, JSON.stringify(c));
      assert.deepEqual(
        seen.made,
        Array(c.made).fill({ title: "Brivel", body: "This is what a notification looks like.", icon: "logo.svg", silent: true }),
        JSON.stringify(c),
      );
    }
  });
});

// ---- what a keyboard, a screen reader and a large zoom meet ----------------------------------

// Binds with long actions and keys, push to talk on: the keybind list's widest rows.
const LONG_BINDS = JSON.stringify({
  push_to_talk: true,
  ptt_key: "KeyV",
  keybinds: [
    { action: "toggle_screen", keys: "Ctrl+Shift+KeyS" },
    { action: "next_preset", keys: "Alt+Digit1" },
    { action: "toggle_deafen", keys: "" },
  ],
});
const PTT_KEY = '[data-setting="settings.keybinds.ptt_key"] .key-btn';
const PTT_CLEAR = '[data-setting="settings.keybinds.ptt_key"] .ptt-clear';

// What of the screen spills out of its section or the window, or is squeezed below what its text
// needs: each fault as a text.
const layoutFaults = (page) =>
  page.evaluate(() => {
    const faults = [];
    const main = document.querySelector(".app-main");
    if (main.scrollWidth > main.clientWidth) faults.push(`the screen scrolls sideways (${main.scrollWidth} > ${main.clientWidth})`);
    const measure = document.createElement("span");
    measure.style.cssText = "position:absolute;visibility:hidden;white-space:nowrap";
    document.body.append(measure);
    for (const section of document.querySelectorAll(".settings-section")) {
      const box = section.getBoundingClientRect();
      const name = section.dataset.section;
      for (const el of section.querySelectorAll("button, select, label, .setting-label, .setting-hint")) {
        const r = el.getBoundingClientRect();
        if (r.width === 0) continue;
        if (r.left < box.left - 0.5 || r.right > box.right + 0.5)
          faults.push(`${name}: .${el.className} spans ${Math.round(r.left)}..${Math.round(r.right)}, the section ${Math.round(box.left)}..${Math.round(box.right)}`);
        if (el.tagName === "SELECT") {
          // The chosen option's text and the arrow must fit inside the box.
          const style = getComputedStyle(el);
          measure.style.font = style.font;
          measure.textContent = el.selectedOptions[0]?.textContent ?? "";
          const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
          if (measure.getBoundingClientRect().width > room + 1)
            faults.push(`${name}: "${measure.textContent}" needs ${Math.round(measure.getBoundingClientRect().width)} px, its list gives ${Math.round(room)}`);
        } else if (el.scrollWidth > el.clientWidth + 1) {
          faults.push(`${name}: the text of .${el.className} is cut`);
        }
      }
    }
    measure.remove();
    return faults;
  });

describe("settings screen by keyboard, for screen readers and at large zoom", () => {
  const served = servedBrowser();

  async function start(options) {
    const session = await served.open({ label: "main", ...options });
    const outcome = await loadAndSettle(session.page, served.server.url);
    assert.deepEqual(outcome.failures, []);
    await session.page.waitForSelector('[data-screen="settings"]');
    await until(async () => (await commandsOf(session.page)).some(([cmd]) => cmd === "get_autostart"), "get_autostart");
    await settle(session.page);
    assert.deepEqual(session.errors, []);
    return session;
  }

  test("every row fits the smallest window at 100, 150 and 200 % in every language", async () => {
    const shots = process.env.BRIVEL_SETTINGS_SHOTS;
    for (const lang of ["en", "de", "tr"]) {
      for (const zoom of [1, 1.5, 2]) {
        const { page } = await start({ zoom, window: [940, 560], storage: { "brivel.lang": lang, "brivel.voice": LONG_BINDS } });
        assert.deepEqual(await layoutFaults(page), [], `${lang} at ${zoom * 100} %`);
        if (!shots) continue;
        // For looking at: the window as it shows each section, scrolled to its top.
        for (const section of await page.$$(".settings-section")) {
          const name = await section.evaluate((s) => {
            s.scrollIntoView({ block: "start" });
            return s.dataset.section;
          });
          await page.screenshot({ path: `${shots}/${lang}-${zoom * 100}-${name}.png` });
        }
      }
    }
  });

  test("the drop-down lists are drawn in the theme's colours", async () => {
    const { page } = await start({ storage: { "brivel.voice": LONG_BINDS } });
    const looks = await page.$$eval(".setting-select", (selects) =>
      [...new Set(selects.map((s) => `${getComputedStyle(s).appearance} ${getComputedStyle(s).backgroundColor} ${getComputedStyle(s).color}`))],
    );
    assert.deepEqual(looks, ["none rgb(28, 28, 60) rgb(220, 220, 240)"]);
  });

  test("the icon picker and the panel corners are named radio groups the arrow keys move through", async () => {
    const { page } = await start({ storage: { "brivel.lang": "de" } });
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("brivel.settings") ?? "{}"));
    const active = () =>
      page.evaluate(() => {
        const a = document.activeElement;
        return a.dataset.icon ? `icon:${a.dataset.icon}` : a.name ? `${a.name}=${a.value}` : a.className;
      });
    const corners = () =>
      page.$$eval('[data-section="overlay"] .ov-corner', (cells) =>
        cells.map((c) => [c.getAttribute("role"), c.getAttribute("aria-label"), c.className, ...[...c.querySelectorAll("input")].map((i) => `${i.name}:${i.checked}`)]),
      );
    const AT_START = [
      ["group", "Oben links", "ov-corner call", "ov-call-corner:true", "ov-msg-corner:false"],
      ["group", "Oben rechts", "ov-corner", "ov-call-corner:false", "ov-msg-corner:false"],
      ["group", "Unten links", "ov-corner", "ov-call-corner:false", "ov-msg-corner:false"],
      ["group", "Unten rechts", "ov-corner msg", "ov-call-corner:false", "ov-msg-corner:true"],
    ];
    assert.deepEqual(await corners(), AT_START);
    const group = await page.$eval('[data-setting="settings.overlay.corners"]', (g) => [g.tagName, g.getAttribute("role"), document.getElementById(g.getAttribute("aria-labelledby")).textContent]);
    assert.deepEqual(group, ["DIV", "group", "Ecken der Leisten"]);

    // Tab reaches the picker once, at the chosen icon; the focus ring is not the chosen ring.
    const stops = [];
    for (let i = 0; i < 80 && !stops.includes("ov-msg-corner=br"); i++) {
      await page.keyboard.press("Tab");
      stops.push(await active());
    }
    assert.deepEqual(stops.filter((s) => s.startsWith("icon:")), ["icon:classic"], `the Tab stops: ${stops.join(", ")}`);
    // Each panel's group is one Tab stop, at its chosen corner.
    assert.deepEqual(stops.filter((s) => s.startsWith("ov-")), ["ov-call-corner=tl", "ov-msg-corner=br"], `the Tab stops: ${stops.join(", ")}`);

    await page.keyboard.press("ArrowLeft");
    await until(async () => (await stored()).overlay_msg_corner === "bl", "the message panel to move with the arrow key");
    assert.equal(await active(), "ov-msg-corner=bl");
    const moved = await corners();
    assert.deepEqual(moved.map((c) => c[2]), ["ov-corner call", "ov-corner", "ov-corner msg", "ov-corner"]);
    // The group's words are no control: a click on them moves no panel.
    await page.click("#ov-corners-heading");
    await settle(page);
    assert.deepEqual(await corners(), moved, "after a click on the group's heading");

    await page.focus('.icon-choice[data-icon="classic"]');
    const look = (name) => page.$eval(`.icon-choice[data-icon="${name}"]`, (c) => [getComputedStyle(c).outlineStyle, c.getAttribute("aria-checked"), c.tabIndex]);
    const STEPS = [
      { key: "ArrowRight", icon: "midnight" },
      { key: "ArrowLeft", icon: "classic" },
      { key: "ArrowLeft", icon: "inverted" },
      { key: "Home", icon: "classic" },
      { key: "End", icon: "inverted" },
      { key: "ArrowDown", icon: "classic" },
    ];
    for (const step of STEPS) {
      await page.keyboard.press(step.key);
      await until(async () => (await stored()).app_icon === step.icon, `${step.key} to choose ${step.icon}`);
      assert.equal(await active(), `icon:${step.icon}`, step.key);
    }
    await page.keyboard.press("ArrowRight");
    await until(async () => (await stored()).app_icon === "midnight", "midnight");
    assert.deepEqual(await look("midnight"), ["dashed", "true", 0], "the focused, chosen tile");
    await page.keyboard.press("Tab");
    assert.deepEqual(await look("midnight"), ["none", "true", 0], "the chosen tile without the focus");
    assert.deepEqual(await look("classic"), ["none", "false", -1], "another tile");
  });

  test("Tab moves on from a recording instead of being recorded, and the push-to-talk key clears", async () => {
    const { page } = await start({ storage: { "brivel.voice": LONG_BINDS } });
    const voice = () => storedVoice(page);
    const recording = () => page.$$eval(".key-btn.recording", (b) => b.length);
    const CASES = [
      { button: PTT_KEY, key: "Tab", focus: "btn btn-small ptt-clear" },
      { button: PTT_KEY, key: "Shift+Tab", focus: "switch" },
      { button: '.keybind-row[data-keybind="0"] .key-btn', key: "Tab", focus: "btn btn-small keybind-clear" },
    ];
    for (const c of CASES) {
      await page.click(c.button);
      assert.equal(await recording(), 1, `${c.button} records`);
      await page.keyboard.press(c.key);
      await settle(page);
      assert.equal(await recording(), 0, `${c.key} ends the recording`);
      assert.equal(await page.evaluate(() => document.activeElement.className), c.focus, `${c.key} moves the focus`);
      const stored = await voice();
      assert.deepEqual([stored.ptt_key, stored.keybinds[0].keys], ["KeyV", "Ctrl+Shift+KeyS"], `${c.key} is not recorded`);
    }
    // With a modifier other than Shift, Tab is a key like any other.
    await page.click(PTT_KEY);
    await page.keyboard.press("Control+Tab");
    await until(async () => (await voice()).ptt_key === "Ctrl+Tab", "Ctrl+Tab recorded");

    const before = (await commandsOf(page)).length;
    await page.click(PTT_CLEAR);
    await until(async () => (await commandsOf(page)).length > before, "set_keybinds after clearing");
    assert.deepEqual((await commandsOf(page)).slice(before), [
      ["set_keybinds", { binds: [{ action: "toggle_screen", keys: "Ctrl+Shift+KeyS" }, { action: "next_preset", keys: "Alt+Digit1" }] }],
    ]);
    assert.equal((await voice()).ptt_key, "");
    assert.deepEqual(await page.$eval(PTT_CLEAR, (b) => b.disabled), true);
    assert.equal(await page.$eval(PTT_KEY, (b) => b.textContent), "Not set");
  });

  test("a toast hides no control, at 200 % in the smallest window", async () => {
    const { page } = await start({ zoom: 2, window: [940, 560], stub: { answers: { get_autostart: false, set_launch: false } } });
    await page.click(SWITCH.autostart);
    await until(async () => (await toastsOf(page)).length > 0, "the notice");
    const boxes = await page.evaluate(() => {
      const main = document.querySelector(".app-main");
      main.scrollTop = main.scrollHeight;
      const last = [...main.querySelectorAll("button, select, input, .setting-label")].at(-1).getBoundingClientRect();
      return { main: main.getBoundingClientRect().bottom, last: last.bottom, toast: document.querySelector(".toast").getBoundingClientRect().top };
    });
    assert.ok(boxes.toast >= boxes.main, `the toast (top ${boxes.toast}) lies over the settings (bottom ${boxes.main})`);
    assert.ok(boxes.last <= boxes.main, `the last control (bottom ${boxes.last}) cannot be scrolled into view above ${boxes.main}`);
  });
});
