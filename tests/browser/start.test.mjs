// The client's start in each environment it can find itself in: which view mounts, the page's
// language and ground.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { launchBrowser, loadAndSettle, openPage } from "./support/browser.mjs";
import { distDir } from "./support/dist.mjs";
import { startServer } from "./support/server.mjs";

const DARK = "rgb(12, 12, 34)";
const TRANSPARENT = "rgba(0, 0, 0, 0)";

// label undefined: a plain browser, no page object at all.
const ENVIRONMENTS = [
  { name: "plain browser", label: undefined, view: "main" },
  { name: "shell window main", label: "main", view: "main" },
  { name: "shell window overlay", label: "overlay", view: "overlay" },
  { name: "shell window with an empty label", label: "", view: "main" },
  { name: "shell window with another label", label: "Overlay", view: "main" },
];

const ROOTS = { main: { className: "app dark" }, overlay: { className: "overlay-root" } };

describe("start", () => {
  let browser;
  let server;
  before(async () => {
    server = await startServer(distDir());
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  for (const env of ENVIRONMENTS) {
    test(`${env.name} mounts the ${env.view} view`, async () => {
      const { page, context, errors, console: messages } = await openPage(browser, { label: env.label });
      try {
        const outcome = await loadAndSettle(page, server.url);
        assert.deepEqual(outcome.failures, []);
        assert.deepEqual(errors, []);
        assert.ok(outcome.started.exports.includes("brivel_start"), "the start event carries the exports");

        const seen = await page.evaluate(() => ({
          views: [...document.querySelectorAll("[data-view]")].map((e) => ({
            tag: e.tagName,
            view: e.dataset.view,
            className: e.className,
            parent: e.parentElement.tagName,
          })),
          lang: document.documentElement.lang,
          overlayClass: document.documentElement.classList.contains("overlay"),
          html: getComputedStyle(document.documentElement).backgroundColor,
          body: getComputedStyle(document.body).backgroundColor,
          bindings: typeof window.wasmBindings?.default,
        }));
        assert.deepEqual(seen.views, [
          { tag: "DIV", view: env.view, className: ROOTS[env.view].className, parent: "BODY" },
        ]);
        assert.equal(seen.lang, "en");
        assert.equal(seen.overlayClass, env.view === "overlay");
        const ground = env.view === "overlay" ? TRANSPARENT : DARK;
        assert.deepEqual({ html: seen.html, body: seen.body }, { html: ground, body: ground });
        assert.equal(seen.bindings, "function", "wasmBindings is the loader's namespace");
        assert.deepEqual(
          messages.filter((m) => m.type === "error"),
          [],
          "no console errors (a policy violation would show here)",
        );
      } finally {
        await context.close();
      }
    });
  }
});
