// The unread badge and the application icon as the page draws them, read back pixel by pixel from
// what reaches the shell (or the tab): the disc, its gap and its number, the taskbar overlay, the
// plain icon, unknown variants, the tab icon of a plain browser, which pictures leave at start and on
// a choice in the icon picker, and how failures end.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { loadAndSettle, servedBrowser } from "./support/browser.mjs";
import { ANDROID_UA, PICTURE_COMMANDS, until } from "./support/stub.mjs";

const RED = [0xe5, 0x38, 0x3d];

// The picture commands the shell got, in order.
const picturesOf = (page) =>
  page.evaluate(
    (names) => __brivelStub.calls.filter((c) => names.includes(c.cmd)).map((c) => [c.cmd, c.args]),
    PICTURE_COMMANDS,
  );

// The glue module as the page loaded it, on `__glue`.
const loadGlue = (page) =>
  page.evaluate(async () => {
    globalThis.__glue = await import(document.querySelector('link[rel="modulepreload"][href*="glue.js"]').href);
  });

// Runs `glue[fn](...args)` in the page; answers what it resolved with (the glue never rejects).
const callGlue = (page, fn, ...args) => page.evaluate(([f, a]) => __glue[f](...a).then((v) => v ?? null), [fn, args]);

// Draws with showBadge inside the "shell" and answers the set_badge arguments it sent.
async function drawBadge(page, name, count, dot) {
  const before_ = (await picturesOf(page)).length;
  assert.equal(await callGlue(page, "showBadge", name, count, dot), null, "showBadge resolves with nothing");
  const sent = (await picturesOf(page)).slice(before_);
  assert.deepEqual(
    sent.map(([cmd]) => cmd),
    ["set_badge"],
    `one set_badge for ${name} ${count} ${dot}`,
  );
  return sent[0][1];
}

async function drawAppIcon(page, name) {
  const before_ = (await picturesOf(page)).length;
  await callGlue(page, "showAppIcon", name);
  const sent = (await picturesOf(page)).slice(before_);
  assert.deepEqual(
    sent.map(([cmd]) => cmd),
    ["set_app_icon"],
    `one set_app_icon for ${name}`,
  );
  return sent[0][1].icon;
}

// The pixel at (x, y) of a square straight-RGBA image.
const pixelAt = (rgba, size, x, y) => rgba.slice((y * size + x) * 4, (y * size + x) * 4 + 4);
const near = (a, b, tolerance = 2) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
const isRed = (p) => near(p, [...RED, 255]);
// The number's pixels: white, or white blended into the red at its edges (red stays high).
const isLight = (p) => p[3] === 255 && p[0] >= 225 && p[1] >= 200 && p[2] >= 200;

// Checks a badge drawn into `image` against its geometry: a disc of radius `r` at (c, c), opaque red
// (and light where the number is); transparent between the disc and `gap` (the smoothed edges of
// both circles may leave a trace there); beyond the gap exactly the `plain` picture (or transparent
// without one). Answers what it counted, so that a case can ask
// for the number's pixels.
function checkBadge({ rgba, size }, { c, r, gap, plain }, what) {
  assert.equal(rgba.length, size * size * 4, `${what}: ${size} × ${size} RGBA`);
  const seen = { disc: 0, light: 0, ring: 0, outside: 0 };
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const d = Math.hypot(x + 0.5 - c, y + 0.5 - c);
      const p = pixelAt(rgba, size, x, y);
      const where = `${what}: pixel (${x}, ${y}) at ${d.toFixed(2)} from the centre is ${p}`;
      if (d <= r - 0.75) {
        seen.disc++;
        if (isLight(p)) seen.light++;
        else assert.ok(isRed(p) || (p[3] === 255 && p[0] >= 225), `${where}, not the badge's red`);
      } else if (d >= r + 0.8 && d <= gap - 0.8) {
        seen.ring++;
        assert.ok(p[3] <= 6, `${where}, not transparent`);
      } else if (d >= gap + 0.75) {
        seen.outside++;
        const expected = plain ? pixelAt(plain, size, x, y) : [0, 0, 0, 0];
        assert.deepEqual(p, expected, `${where}, not the plain picture's ${expected}`);
      }
    }
  }
  assert.ok(seen.disc > 0, `${what}: the disc lies inside the picture`);
  if (gap > r) assert.ok(seen.ring >= 4, `${what}: the gap is checked at ${seen.ring} pixels only`);
  return seen;
}

// Decodes an image address in the page and reads it back at `size` pixels.
const readBack = (page, url, size) =>
  page.evaluate(
    async ([src, n]) => {
      const image = new Image();
      image.src = src;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = n;
      canvas.height = n;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(image, 0, 0, n, n);
      return { rgba: Array.from(ctx.getImageData(0, 0, n, n).data), size: n };
    },
    [url, size],
  );

const iconLinks = (page) =>
  page.evaluate(() => [...document.querySelectorAll("link")].filter((l) => l.relList.contains("icon")).map((l) => l.href));

describe("badge and icon pictures", () => {
  const served = servedBrowser();

  async function start(options) {
    const session = await served.open(options);
    const outcome = await loadAndSettle(session.page, served.server.url);
    assert.deepEqual(outcome.failures, []);
    assert.deepEqual(session.errors, []);
    await loadGlue(session.page);
    return session;
  }

  // Drawings leave in the order they were asked for: one more, awaited, means that every picture the
  // start asked for has reached the shell.
  async function startedPictures(page) {
    await callGlue(page, "showBadge", "classic", 0, false);
    return (await picturesOf(page)).slice(0, -1);
  }

  test("the tray image carries the count or the dot on a red disc in a transparent gap", async () => {
    const { page } = await start({ label: "main" });
    const plain = await drawBadge(page, "classic", 0, false);
    assert.deepEqual(Object.keys(plain).sort(), ["count", "overlay", "tray"]);
    assert.equal(plain.count, 0);
    assert.equal(plain.overlay, null, "no overlay without a count or a dot");
    assert.equal(plain.tray.size, 32);

    const CASES = [
      { name: "count 7", count: 7, dot: false, tray: { c: 22.4, r: 9.6, gap: 11.52 }, overlay: { c: 16, r: 16 } },
      { name: "count 7 and a dot", count: 7, dot: true, tray: { c: 22.4, r: 9.6, gap: 11.52 }, overlay: { c: 16, r: 16 } },
      { name: "dot only", count: 0, dot: true, tray: { c: 25.6, r: 6.4, gap: 8.32 }, overlay: { c: 16, r: 10 } },
    ];
    for (const c of CASES) {
      const sent = await drawBadge(page, "classic", c.count, c.dot);
      assert.equal(sent.count, c.count, c.name);
      const tray = checkBadge(sent.tray, { ...c.tray, plain: plain.tray.rgba }, `${c.name}, tray`);
      assert.equal(sent.overlay.size, 32, c.name);
      const overlay = checkBadge(sent.overlay, { ...c.overlay, gap: c.overlay.r }, `${c.name}, overlay`);
      if (c.count > 0) {
        assert.ok(tray.light >= 4, `${c.name}: the number shows on the tray's disc (${tray.light} light pixels)`);
        assert.ok(overlay.light >= 4, `${c.name}: the number shows on the overlay (${overlay.light} light pixels)`);
      } else {
        assert.equal(tray.light, 0, `${c.name}: a plain disc`);
        assert.equal(overlay.light, 0, `${c.name}: a plain disc on the overlay`);
      }
    }
  });

  test("counts above nine all show 9+, and the shell still gets the full count", async () => {
    const { page } = await start({ label: "main" });
    const nine = await drawBadge(page, "classic", 9, false);
    const seven = await drawBadge(page, "classic", 7, false);
    const COUNTS = [10, 12, 99, 4294967295];
    const drawn = [];
    for (const count of COUNTS) {
      const sent = await drawBadge(page, "classic", count, false);
      assert.equal(sent.count, count);
      drawn.push(sent);
    }
    for (const [i, sent] of drawn.entries()) {
      assert.deepEqual(sent.tray.rgba, drawn[0].tray.rgba, `${COUNTS[i]} draws what 10 draws`);
      assert.deepEqual(sent.overlay.rgba, drawn[0].overlay.rgba, `${COUNTS[i]} overlays what 10 overlays`);
    }
    assert.notDeepEqual(drawn[0].tray.rgba, nine.tray.rgba, "9+ is not 9");
    assert.notDeepEqual(nine.tray.rgba, seven.tray.rgba, "each digit draws its own number");
  });

  test("the plain icon is the variant's picture, and an unknown variant is the classic one", async () => {
    const { page } = await start({ label: "main" });
    const pickerPicture = (name) => page.$eval(`.icon-choice[data-icon="${name}"] img`, (img) => img.src);
    for (const name of ["classic", "ocean", "inverted"]) {
      const sent = await drawBadge(page, name, 0, false);
      const expected = await readBack(page, await pickerPicture(name), 32);
      assert.deepEqual(sent.tray.rgba, expected.rgba, `${name}: the tray shows the picker's picture`);
    }
    const corner = pixelAt((await drawBadge(page, "classic", 0, false)).tray.rgba, 32, 0, 0);
    assert.equal(corner[3], 0, "the tile's corners are rounded off");

    const classic = { badge: await drawBadge(page, "classic", 3, true), icon: await drawAppIcon(page, "classic") };
    const ocean = await drawBadge(page, "ocean", 3, true);
    assert.notDeepEqual(ocean.tray.rgba, classic.badge.tray.rgba, "variants differ");
    assert.equal(classic.icon.size, 128);
    assert.equal(classic.icon.rgba.length, 128 * 128 * 4);
    for (const name of ["no-such-icon", "", "__proto__", "toString"]) {
      assert.deepEqual((await drawBadge(page, name, 3, true)).tray.rgba, classic.badge.tray.rgba, `tray for "${name}"`);
      assert.deepEqual((await drawAppIcon(page, name)).rgba, classic.icon.rgba, `window icon for "${name}"`);
    }
  });

  test("in a plain browser the badge becomes the tab icon, on a link made when the page has none", async () => {
    const { page } = await start({});
    // The start already drew the plain icon into the page's own icon link.
    await until(async () => (await iconLinks(page))[0]?.startsWith("data:image/png"), "the tab icon");
    assert.equal((await iconLinks(page)).length, 1, "the page's own link took it");

    await page.evaluate(() => {
      for (const link of document.querySelectorAll('link[rel~="icon"]')) link.remove();
    });
    assert.equal(await callGlue(page, "showBadge", "classic", 0, false), null);
    const plainLinks = await iconLinks(page);
    assert.equal(plainLinks.length, 1, "one link added");
    assert.equal(await page.evaluate(() => document.head.lastElementChild.rel), "icon", "in the head");
    const plain = await readBack(page, plainLinks[0], 64);

    const CASES = [
      { count: 7, dot: false, geometry: { c: 44.8, r: 19.2, gap: 23.04 }, light: true },
      { count: 0, dot: true, geometry: { c: 51.2, r: 12.8, gap: 16.64 }, light: false },
    ];
    for (const c of CASES) {
      await callGlue(page, "showBadge", "classic", c.count, c.dot);
      const links = await iconLinks(page);
      assert.equal(links.length, 1, "the same link again");
      assert.match(links[0], /^data:image\/png;base64,/);
      const seen = checkBadge(await readBack(page, links[0], 64), { ...c.geometry, plain: plain.rgba }, `tab ${c.count}`);
      assert.equal(seen.light >= 8, c.light, `tab ${c.count}: ${seen.light} light pixels`);
    }
    assert.deepEqual(
      await page.evaluate(() => __brivelTest.failures),
      [],
      "no shell: nothing was sent anywhere and nothing failed",
    );
  });

  test("at start the tray gets the plain icon and the window icon only a non-classic choice", async () => {
    const CASES = [
      { app_icon: "ocean", icons: ["ocean"] },
      { app_icon: "classic", icons: [] },
      { app_icon: "no-such-icon", icons: ["classic"] },
      { app_icon: undefined, icons: [] },
    ];
    for (const c of CASES) {
      const settings = c.app_icon === undefined ? {} : { app_icon: c.app_icon };
      const { page } = await start({ label: "main", storage: { "brivel.settings": JSON.stringify(settings) } });
      const sent = await startedPictures(page);
      assert.deepEqual(
        sent.map(([cmd]) => cmd),
        ["set_badge", ...c.icons.map(() => "set_app_icon")],
        JSON.stringify(c),
      );
      const badge = sent[0][1];
      assert.equal(badge.count, 0);
      assert.equal(badge.overlay, null);
      assert.deepEqual(badge.tray, (await drawBadge(page, c.app_icon ?? "classic", 0, false)).tray, "the chosen icon, plain");
      for (const [i, name] of c.icons.entries()) {
        assert.deepEqual(sent[1 + i][1].icon, await drawAppIcon(page, name), `the ${name} window icon`);
      }
      assert.equal(await page.title(), "Brivel");
    }
  });

  test("the icon picker stores the choice, and the window icon and tray follow it", async () => {
    const { page } = await start({
      label: "main",
      storage: { "brivel.settings": JSON.stringify({ app_icon: "ocean", flash: false }) },
    });
    const picker = await page.$$eval(".icon-choice", (choices) =>
      choices.map((c) => [c.dataset.icon, c.textContent, c.getAttribute("aria-checked"), c.querySelector("img").src.slice(0, 33)]),
    );
    const NAMES = ["classic", "midnight", "snow", "sunset", "ocean", "forest", "candy", "gold", "crimson", "mint", "inverted"];
    assert.deepEqual(
      picker,
      NAMES.map((name) => [
        name,
        name[0].toUpperCase() + name.slice(1),
        name === "ocean" ? "true" : "false",
        "data:image/svg+xml;charset=utf-8,",
      ]),
    );
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem("brivel.settings")));
    const checked = () => page.$$eval('.icon-choice[aria-checked="true"]', (choices) => choices.map((c) => c.dataset.icon));
    const icons = { classic: await drawAppIcon(page, "classic"), snow: await drawAppIcon(page, "snow") };

    const STEPS = [
      // Back to classic: the shell has the ocean icon now, so classic is sent.
      { pick: "classic", sent: ["classic"] },
      // The choice already made: nothing.
      { pick: "classic", sent: [] },
      { pick: "snow", sent: ["snow"] },
    ];
    for (const step of STEPS) {
      const earlier = (await startedPictures(page)).length + 1;
      await page.click(`.icon-choice[data-icon="${step.pick}"]`);
      const sent = (await startedPictures(page)).slice(earlier);
      const appIcons = sent.filter(([cmd]) => cmd === "set_app_icon").map(([, args]) => args.icon);
      assert.deepEqual(appIcons, step.sent.map((name) => icons[name]), `pick ${step.pick}`);
      const badges = sent.filter(([cmd]) => cmd === "set_badge");
      assert.equal(badges.length, step.sent.length, `pick ${step.pick}: the tray follows`);
      assert.deepEqual(await checked(), [step.pick]);
      const kept = await stored();
      assert.deepEqual([kept.app_icon, kept.flash], [step.pick, false], "kept, the other settings with it");
    }

    // The badge switch is a synced setting as well, and each flip draws the tray again.
    const SWITCH = '[data-setting="settings.app_icon.badge"] input';
    assert.equal(await page.$eval(SWITCH, (s) => s.checked), true);
    const earlier = (await startedPictures(page)).length + 1;
    await page.click(SWITCH);
    const sent = (await startedPictures(page)).slice(earlier);
    assert.deepEqual(sent.map(([cmd, args]) => [cmd, args.count, args.overlay]), [["set_badge", 0, null]]);
    assert.equal(await page.$eval(SWITCH, (s) => s.checked), false);
    assert.equal((await stored()).badge, false);
  });

  test("failures end in one warning each and change nothing; a picture that failed stays failed", async () => {
    const warningsOf = (messages) =>
      messages.filter((m) => m.type === "warning" && /^brivel (badge|icon):/.test(m.text)).map((m) => m.values);
    // The console's values arrive a little after its text.
    const warned = (n) => until(async () => warningsOf(messages).length === n && warningsOf(messages).every((v) => v.length === 2), `${n} warnings`);
    const { page, console: messages } = await start({
      label: "main",
      stub: { rejections: { set_app_icon: "Command set_app_icon not allowed by ACL" } },
    });
    await startedPictures(page);
    assert.deepEqual(warningsOf(messages), []);

    assert.equal(await callGlue(page, "showAppIcon", "gold"), null, "a refused icon does not reject");
    await warned(1);
    assert.deepEqual(warningsOf(messages), [["brivel icon:", "Command set_app_icon not allowed by ACL"]]);

    // The next decode fails: "gold" is decoded already, "mint" is not.
    await page.evaluate(() => {
      const decode = HTMLImageElement.prototype.decode;
      HTMLImageElement.prototype.decode = function () {
        HTMLImageElement.prototype.decode = decode;
        return Promise.reject(new DOMException("The source image cannot be decoded.", "EncodingError"));
      };
    });
    const before_ = (await picturesOf(page)).length;
    for (let i = 0; i < 2; i++) assert.equal(await callGlue(page, "showBadge", "mint", 2, false), null);
    await warned(3);
    const badgeWarnings = warningsOf(messages).slice(1);
    for (const values of badgeWarnings) assert.equal(values[0], "brivel badge:");
    assert.equal(badgeWarnings.length, 2, "a second drawing with the same picture fails too");
    assert.deepEqual(await drawBadge(page, "gold", 2, false).then((s) => s.count), 2, "other pictures still draw");
    assert.deepEqual(
      (await picturesOf(page)).slice(before_).map(([cmd]) => cmd),
      ["set_badge"],
      "nothing was sent for the picture that failed",
    );
  });

  test("the mobile host gets no pictures from the page", async () => {
    const { page } = await start({ label: "main", userAgent: ANDROID_UA });
    assert.deepEqual(await startedPictures(page), []);
    assert.equal(await page.title(), "Brivel");
  });
});
