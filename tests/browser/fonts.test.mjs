// The embedded faces carry the Turkish letters: they must come from the bundle's extended-Latin
// files, not from whatever font the system would fall back to.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { launchBrowser, loadAndSettle, openPage } from "./support/browser.mjs";
import { distDir } from "./support/dist.mjs";
import { startServer } from "./support/server.mjs";

const TURKISH = "ğ ş İ";

const FACES = [
  { font: "16px Jost", family: "Jost", file: "/fonts/jost-latin-ext.woff2" },
  { font: "300 16px Jost", family: "Jost", file: "/fonts/jost-latin-ext.woff2" },
  { font: "600 16px Fredoka", family: "Fredoka", file: "/fonts/fredoka-600-latin-ext.woff2" },
];

describe("fonts", () => {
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

  for (const face of FACES) {
    test(`${TURKISH} is drawn in the embedded ${face.font}`, async () => {
      const { page, context } = await openPage(browser, {});
      try {
        await loadAndSettle(page, server.url);
        const loaded = await page.evaluate(
          async ({ font, text }) => {
            const faces = await document.fonts.load(font, text);
            return {
              faces: faces.map((f) => ({ family: f.family, status: f.status, range: f.unicodeRange })),
              ready: document.fonts.check(font, text),
            };
          },
          { font: face.font, text: TURKISH },
        );
        assert.ok(loaded.ready, "document.fonts.check");
        const extended = loaded.faces.filter(
          (f) => f.family.replaceAll('"', "") === face.family && /U\+100-2BA/i.test(f.range),
        );
        assert.equal(extended.length, 1, JSON.stringify(loaded.faces));
        assert.equal(extended[0].status, "loaded");
        assert.ok(server.requests.includes(face.file), `${face.file} was fetched`);
      } finally {
        await context.close();
      }
    });
  }

  test("body text is set in Jost", async () => {
    const { page, context } = await openPage(browser, {});
    try {
      await loadAndSettle(page, server.url);
      const family = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
      assert.match(family, /^"?Jost"?(,|$)/);
    } finally {
      await context.close();
    }
  });
});
