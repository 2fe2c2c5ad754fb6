// How the loader behaves when the client's files are not what the page expects: served with the
// wrong type, missing, or altered after the build.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchBrowser, loadAndSettle, openPage } from "./support/browser.mjs";
import { distDir } from "./support/dist.mjs";
import { startServer } from "./support/server.mjs";

const dist = distDir();

async function bundleKeys() {
  const probe = await startServer(dist);
  await probe.close();
  const find = (pattern) => probe.files.find((key) => pattern.test(key));
  return {
    loader: find(/^\/brivel-app-[0-9a-f]{16}\.js$/),
    glue: find(/^\/snippets\/brivel-app-[0-9a-f]{16}\/glue\.js$/),
    wasm: find(/^\/brivel-app-[0-9a-f]{16}_bg\.wasm$/),
  };
}

// One flipped bit somewhere in the middle: still a well-formed file for the parser, so only the
// integrity check can stop it.
const flipOneBit = (bytes) => {
  bytes[Math.floor(bytes.length / 2)] ^= 0x01;
  return bytes;
};

describe("loader", () => {
  let browser;
  let keys;
  before(async () => {
    keys = await bundleKeys();
    browser = await launchBrowser();
  });
  after(() => browser?.close());

  // Serves the bundle with `options`, loads the page in the shell's main window and reports.
  async function run(options) {
    const server = await startServer(dist, options);
    const { page, context, errors, console: messages } = await openPage(browser, { label: "main" });
    try {
      const outcome = await loadAndSettle(page, server.url);
      const mounted = await page.evaluate(() => document.querySelector("[data-view]") !== null);
      const bindings = await page.evaluate(() => window.wasmBindings !== undefined);
      return { outcome, mounted, bindings, errors, messages, url: server.url, requests: server.requests };
    } finally {
      await context.close();
      await server.close();
    }
  }

  test("a client served as application/octet-stream still starts, after one warning", async () => {
    const plain = await run({});
    const octet = await run({ wasmType: "application/octet-stream" });
    assert.ok(plain.mounted && octet.mounted);
    const warnings = (r) => r.messages.filter((m) => m.type === "warning").map((m) => m.text);
    const extra = warnings(octet).filter((text) => !warnings(plain).includes(text));
    assert.equal(extra.length, 1, `one more warning than a normal start: ${JSON.stringify(extra)}`);
    assert.match(extra[0], /application\/wasm/);
    assert.equal(warnings(octet).length, warnings(plain).length + 1);
  });

  test("the client is fetched once", async () => {
    const { mounted, requests } = await run({});
    assert.ok(mounted);
    assert.equal(requests.filter((key) => key === keys.wasm).length, 1);
  });

  test("a missing client rejects the start with the status and address", async () => {
    const { mounted, bindings, errors, url } = await run({ missing: [keys.wasm] });
    assert.ok(!mounted && !bindings);
    assert.deepEqual(errors, [`failed to fetch Wasm: 404 Not Found ${new URL(keys.wasm, url).href}`]);
  });

  for (const file of ["loader", "glue", "wasm"]) {
    test(`an altered ${file} stops the start`, async () => {
      const { outcome, mounted, bindings } = await run({ tamper: { [keys[file]]: flipOneBit } });
      assert.equal(outcome.started, null);
      assert.ok(outcome.failures.length > 0);
      assert.ok(!mounted && !bindings, "nothing mounted, no wasmBindings");
    });
  }

  test("every integrity value of the page matches the file it names", async () => {
    const html = await readFile(path.join(dist, "index.html"), "utf8");
    const links = [...html.matchAll(/<link\b[^>]*href="([^"]+)"[^>]*integrity="([^"]+)"/g)];
    assert.equal(links.length, 4, "style sheet, icon, loader, glue");
    // The client's fetch is the inline script's.
    const fetches = [...html.matchAll(/fetch\('([^']+)', \{ integrity: '([^']+)' \}\)/g)];
    assert.equal(fetches.length, 1, "the client");
    for (const [, href, integrity] of [...links, ...fetches]) {
      const bytes = await readFile(path.join(dist, href));
      assert.equal(integrity, `sha384-${createHash("sha384").update(bytes).digest("base64")}`, href);
    }
  });

  test("the client imports only the page's bindings and the glue, nothing from WASI", async () => {
    const module = await WebAssembly.compile(await readFile(path.join(dist, keys.wasm)));
    const modules = new Set(WebAssembly.Module.imports(module).map((i) => i.module));
    assert.deepEqual([...modules].sort(), ["brivel", "glue"]);
    const exports = WebAssembly.Module.exports(module).map((e) => e.name);
    for (const name of ["memory", "_initialize", "brivel_start", "brivel_alloc", "brivel_dispatch"]) {
      assert.ok(exports.includes(name), name);
    }
  });
});
