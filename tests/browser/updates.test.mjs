// The page's update flow against a stand-in for the shell's page object, on the page's own clock:
// when it checks, which answers make an offer and which leave the last one standing, the title
// bar's button and a failed installation; in the mobile host the latest release from the code-
// hosting service, its banner and its buttons; and the places where no check ever runs.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { loadAndSettle, servedBrowser } from "./support/browser.mjs";
import { ANDROID_UA, commandsOf, toastsOf, until } from "./support/stub.mjs";

const START = Date.parse("2026-06-01T12:00:00Z");
const MINUTE = 60_000;
const SIX_HOURS = 21_600_000;
const RELEASES = "https://api.github.com/repos/tolvarenco/brivel-desktop/releases/latest";
const FAILED = "Couldn't install the update. Brivel will try again later.";

// A few turns of the page's event loop, whatever its clock does: what an answer caused has happened
// by then. (Timers stand still on the paused clock; messages do not.)
const settle = (page) =>
  page.evaluate(async () => {
    for (let turn = 0; turn < 3; turn += 1) {
      await new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      });
    }
  });
// How many release requests the page has had answered, bodies included.
const releasesReceived = (page) => page.evaluate(() => globalThis.__answered);
const updateCommands = (page) =>
  commandsOf(page).then((all) => all.filter(([cmd]) => cmd === "check_update" || cmd === "install_update"));

// The title bar's update button as the user sees it, or null.
const buttonOf = (page) =>
  page.evaluate(() => {
    const button = document.querySelector(".titlebar-update");
    return button && { title: button.title, text: button.textContent, icon: button.querySelector(".icon svg") !== null };
  });
const bannerOf = (page) =>
  page.evaluate(() => {
    const banner = document.querySelector(".update-banner");
    return banner && [...banner.children].map((c) => c.textContent);
  });

const release = (tag, assets) => ({
  tag_name: tag,
  assets: assets.map(([name, url]) => ({ name, browser_download_url: url, size: 1 })),
});

describe("updates", () => {
  const served = servedBrowser();

  // Starts the page on a paused clock. `releases`: what the code-hosting service answers ({status,
  // body}), every request counted in the answer's `requests`; `installer`: the mobile host's store.
  async function start(options, { releases, installer } = {}) {
    const session = await served.open(options);
    session.requests = 0;
    await session.context.route(RELEASES, (route) => {
      session.requests += 1;
      const { status = 200, body = "" } = releases ?? { status: 404 };
      route.fulfill({
        status,
        contentType: "application/json",
        headers: { "access-control-allow-origin": "*" },
        body: typeof body === "string" ? body : JSON.stringify(body),
      });
    });
    if (installer !== undefined) {
      await session.context.addInitScript((name) => {
        globalThis.BrivelAndroid = { installer: () => name, setWatching() {} };
      }, installer);
    }
    // The page's time moves only when the test moves it, from before the page starts: its timers
    // are set at a known moment.
    // (Nothing of the page runs before it loads: the few seconds skipped on the blank page are
    // there so that the pause is still ahead of the clock when it arrives.)
    await session.page.clock.install({ time: START });
    await session.page.clock.pauseAt(START + 10_000);
    // Counts the release requests whose whole answer the page has received (the loader fetches too).
    await session.context.addInitScript((releases) => {
      const fetch = globalThis.fetch;
      globalThis.__answered = 0;
      globalThis.fetch = async (...args) => {
        const counted = String(args[0]) === releases;
        try {
          const response = await fetch(...args);
          await response.clone().text();
          return response;
        } finally {
          if (counted) globalThis.__answered += 1;
        }
      };
    }, RELEASES);
    const outcome = await loadAndSettle(session.page, served.server.url);
    assert.deepEqual(outcome.failures, []);
    assert.deepEqual(session.errors, []);
    await session.page.waitForSelector('[data-view="main"]');
    return session;
  }

  test("the shell is asked a minute after the start and then every six hours", async () => {
    const { page } = await start({ label: "main" });
    const STEPS = [
      [MINUTE - 1, 0],
      [1, 1],
      [SIX_HOURS - MINUTE - 1, 1],
      [1, 2],
      [SIX_HOURS, 3],
    ];
    let waited = 0;
    for (const [step, expected] of STEPS) {
      await page.clock.runFor(step);
      waited += step;
      if (expected > 0) await until(async () => (await updateCommands(page)).length >= expected, `check ${expected}`);
      await settle(page);
      assert.deepEqual(await updateCommands(page), Array(expected).fill(["check_update", {}]), `checks after ${waited} ms`);
    }
  });

  test("a version text offers the update; any other answer leaves the last offer standing", async () => {
    const { page } = await start({ label: "main", stub: { answers: { check_update: null } } });
    const checkWith = async (answer, round) => {
      await page.evaluate((value) => (__brivelStub.answers.check_update = value), answer);
      await page.clock.runFor(round === 0 ? MINUTE : SIX_HOURS);
      await until(async () => (await updateCommands(page)).length === round + 1, `check ${round + 1}`);
      await settle(page);
      return buttonOf(page);
    };
    const ROUNDS = [
      [null, null],
      [{ version: "0.17.0" }, null],
      [17, null],
      ["0.17.0", { title: "Restart Brivel to update to 0.17.0", text: "Update", icon: true }],
      [null, { title: "Restart Brivel to update to 0.17.0", text: "Update", icon: true }],
      [false, { title: "Restart Brivel to update to 0.17.0", text: "Update", icon: true }],
      ["0.18.0-beta.1", { title: "Restart Brivel to update to 0.18.0-beta.1", text: "Update", icon: true }],
    ];
    for (const [round, [answer, expected]] of ROUNDS.entries()) {
      assert.deepEqual(await checkWith(answer, round), expected, `after the answer ${JSON.stringify(answer)}`);
    }
  });

  test("the button installs outside a call; any answer means it failed and the offer goes", async () => {
    for (const answer of [null, false, "installed", { ok: true }]) {
      const { page } = await start({ label: "main", stub: { answers: { check_update: "0.17.0", install_update: answer } } });
      await page.clock.runFor(MINUTE);
      await page.waitForSelector(".titlebar-update");
      await page.click(".titlebar-update");
      await page.waitForSelector(".titlebar-update", { state: "detached" });
      assert.deepEqual(await toastsOf(page), [FAILED], `after the answer ${JSON.stringify(answer)}`);
      assert.equal(await page.evaluate(() => document.querySelector(".confirm-backdrop")), null, "no question outside a call");
      assert.deepEqual(await updateCommands(page), [["check_update", {}], ["install_update", {}]]);

      // The next check offers it again.
      await page.clock.runFor(SIX_HOURS);
      await page.waitForSelector(".titlebar-update");
    }
  });

  const NEWER = release("v0.17.0", [["notes.txt", "https://dl.example/notes.txt"], ["brivel-0.17.0.apk", "https://dl.example/a.apk"]]);
  const MOBILE = [
    { name: "a newer release with a package", releases: { body: NEWER }, banner: ["Brivel 0.17.0 is out.", "Download", "Later"] },
    { name: "a higher patch", releases: { body: release("0.16.2", [["b.apk", "u"]]) }, banner: ["Brivel 0.16.2 is out.", "Download", "Later"] },
    { name: "the page's own version", releases: { body: release("v0.16.1", [["b.apk", "u"]]) }, banner: null },
    { name: "a shorter, older tag", releases: { body: release("0.16", [["b.apk", "u"]]) }, banner: null },
    { name: "no package among the assets", releases: { body: release("0.17.0", [["b.APK", "u"], ["b.apk.sha256", "v"]]) }, banner: null },
    { name: "a failed status", releases: { status: 403, body: NEWER }, banner: null },
    { name: "a body that is no release", releases: { body: { tag_name: "0.17.0" } }, banner: null },
    { name: "a body that is no JSON", releases: { body: "<html>" }, banner: null },
  ];
  for (const { name, releases, banner } of MOBILE) {
    test(`the mobile host reads the latest release: ${name}`, async () => {
      const session = await start({ label: "main", userAgent: ANDROID_UA }, { releases, installer: "" });
      const { page } = session;
      await page.clock.runFor(MINUTE);
      await until(() => session.requests === 1, "the release request");
      await until(async () => (await releasesReceived(page)) === 1, "the release answer in the page", 30_000);
      if (banner) await page.waitForSelector(".update-banner");
      else await settle(page);
      assert.deepEqual(await bannerOf(page), banner);
      assert.deepEqual(await updateCommands(page), [], "the mobile host never asks the shell");
      assert.equal(await page.evaluate(() => document.querySelector(".titlebar-update")), null);
    });
  }

  test("the banner's Download opens the package's address, Later puts it off until another version", async () => {
    const session = await start({ label: "main", userAgent: ANDROID_UA }, { releases: { body: NEWER }, installer: "org.fdroid.fdroid" });
    const { page } = session;
    await page.clock.runFor(MINUTE);
    await page.waitForSelector(".update-banner");
    await page.click(".update-banner-download");
    await page.waitForSelector(".update-banner", { state: "detached" });
    await until(async () => (await commandsOf(page)).some(([cmd]) => cmd === "open_url"), "open_url");
    assert.deepEqual((await commandsOf(page)).filter(([cmd]) => cmd === "open_url"), [["open_url", { url: "https://dl.example/a.apk" }]]);

    // The same version again stays put off; a newer one shows.
    await page.clock.runFor(SIX_HOURS);
    await until(async () => (await releasesReceived(page)) === 2, "the second release answer in the page", 30_000);
    await settle(page);
    assert.equal(await bannerOf(page), null);
    await session.context.unroute(RELEASES);
    await session.context.route(RELEASES, (route) =>
      route.fulfill({
        status: 200,
        contentType: "application/json",
        headers: { "access-control-allow-origin": "*" },
        body: JSON.stringify(release("0.18.0", [["b.apk", "https://dl.example/b.apk"]])),
      }),
    );
    await page.clock.runFor(SIX_HOURS);
    await page.waitForSelector(".update-banner");
    assert.deepEqual(await bannerOf(page), ["Brivel 0.18.0 is out.", "Download", "Later"]);
    await page.click(".update-banner-later");
    await page.waitForSelector(".update-banner", { state: "detached" });
    assert.equal((await commandsOf(page)).filter(([cmd]) => cmd === "open_url").length, 1, "Later opens nothing");
  });

  const NEVER = [
    { name: "the mobile host installed from Google Play", options: { label: "main", userAgent: ANDROID_UA }, installer: "com.android.vending" },
    { name: "a plain browser", options: {} },
    { name: "a plain browser on Android", options: { userAgent: ANDROID_UA } },
  ];
  for (const { name, options, installer } of NEVER) {
    test(`no check ever runs in ${name}`, async () => {
      const session = await start(options, { releases: { body: NEWER }, installer });
      const { page } = session;
      await page.clock.runFor(2 * SIX_HOURS);
      await settle(page);
      assert.equal(session.requests, 0, "requests for the latest release");
      if (options.label !== undefined) assert.deepEqual(await updateCommands(page), []);
      assert.equal(await bannerOf(page), null);
    });
  }
});
