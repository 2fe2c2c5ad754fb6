// brivel-pack, run on the real inputs into scratch folders: what it writes, that it writes the same
// every time, and that it never loses files it does not own or leaves a half-made folder.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";

const need = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (ctest sets it)`);
  return value;
};
const PACK = need("BRIVEL_PACK");
const PAGE = need("BRIVEL_PAGE_DIR");
const WASM = need("BRIVEL_CLIENT_WASM");
const NODE_MODULES = need("BRIVEL_NODE_MODULES");

const scratch = mkdtempSync(path.join(tmpdir(), "brivel-pack-test-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

function pack(out, { wasm = WASM, page = PAGE } = {}) {
  return spawnSync(PACK, ["--page", page, "--wasm", wasm, "--node-modules", NODE_MODULES, "--out", out], {
    encoding: "utf8",
  });
}

// Relative path -> bytes of every file below `dir`.
function snapshot(dir) {
  const files = {};
  const walk = (at) => {
    for (const entry of readdirSync(at, { withFileTypes: true })) {
      const full = path.join(at, entry.name);
      if (entry.isDirectory()) walk(full);
      else files["/" + path.relative(dir, full)] = readFileSync(full);
    }
  };
  walk(dir);
  return files;
}

const TAG = "[0-9a-f]{16}";
const EXPECTED = [
  "^/\\.brivel-pack\\.lock$",
  "^/index\\.html$",
  `^/brivel-app-${TAG}\\.js$`,
  `^/brivel-app-${TAG}_bg\\.wasm$`,
  `^/snippets/brivel-app-${TAG}/glue\\.js$`,
  `^/style-${TAG}\\.css$`,
  `^/logo-${TAG}\\.svg$`,
  "^/logo\\.svg$",
  "^/fonts/fredoka-600-latin\\.woff2$",
  "^/fonts/fredoka-600-latin-ext\\.woff2$",
  "^/fonts/jost-latin\\.woff2$",
  "^/fonts/jost-latin-ext\\.woff2$",
  "^/fonts/Fredoka-OFL\\.txt$",
  "^/fonts/Jost-OFL\\.txt$",
].map((source) => new RegExp(source));

describe("brivel-pack", () => {
  test("writes exactly the bundle, the same bytes on every run", () => {
    const first = path.join(scratch, "first");
    const second = path.join(scratch, "second");
    assert.equal(pack(first).status, 0);
    assert.equal(pack(second).status, 0);
    const files = snapshot(first);
    assert.deepEqual(snapshot(second), files);

    const keys = Object.keys(files).sort();
    assert.equal(keys.length, EXPECTED.length, keys.join(" "));
    for (const pattern of EXPECTED) assert.ok(keys.some((k) => pattern.test(k)), `${pattern} in ${keys}`);
    assert.equal(files["/.brivel-pack.lock"].length, 0);

    const logo = keys.find((k) => /^\/logo-/.test(k));
    assert.deepEqual(files[logo], files["/logo.svg"]);

    for (const key of keys.filter((k) => /\.(html|js|css|svg|txt)$/.test(k))) {
      assert.ok(!files[key].includes(0x0d), `${key} has no carriage return`);
    }
    for (const key of ["/fonts/Fredoka-OFL.txt", "/fonts/Jost-OFL.txt"]) {
      const text = files[key].toString("utf8");
      assert.match(text, /^Copyright .*Project Authors/);
      assert.match(text, /SIL OPEN FONT LICENSE Version 1\.1/);
    }

    const html = files["/index.html"].toString("utf8");
    const script = html.match(/<script type="module">([\s\S]*?)<\/script>/)[1];
    assert.ok(script.startsWith("\n") && script.endsWith("\n"), "the inline script begins and ends with a line break");
    const loader = keys.find((k) => /^\/brivel-app-[0-9a-f]{16}\.js$/.test(k));
    const glue = keys.find((k) => k.startsWith("/snippets/"));
    assert.ok(files[loader].toString("utf8").includes(`from ".${glue}"`), "the loader imports the tagged glue");
  });

  test("a checkout with CRLF line ends gives the same bundle", () => {
    const crlfPage = path.join(scratch, "crlf-page");
    mkdirSync(crlfPage);
    for (const name of readdirSync(PAGE)) {
      const text = readFileSync(path.join(PAGE, name), "utf8");
      writeFileSync(path.join(crlfPage, name), text.replaceAll("\n", "\r\n"));
    }
    const lf = path.join(scratch, "lf");
    const crlf = path.join(scratch, "crlf");
    assert.equal(pack(lf).status, 0);
    assert.equal(pack(crlf, { page: crlfPage }).status, 0);
    assert.deepEqual(snapshot(crlf), snapshot(lf));
  });

  test("clears files of earlier builds, keeps unchanged files untouched", () => {
    const out = path.join(scratch, "stale");
    assert.equal(pack(out).status, 0);
    const fresh = snapshot(out);
    const font = path.join(out, "fonts", "jost-latin.woff2");
    const fontBefore = statSync(font);
    mkdirSync(path.join(out, "snippets", "brivel-app-0000000000000000"), { recursive: true });
    writeFileSync(path.join(out, "snippets", "brivel-app-0000000000000000", "glue.js"), "old");
    writeFileSync(path.join(out, "brivel-app-0000000000000000.js"), "old");
    writeFileSync(path.join(out, "index.html"), "old page");
    assert.equal(pack(out).status, 0);
    assert.deepEqual(snapshot(out), fresh);
    const fontAfter = statSync(font);
    assert.deepEqual([fontAfter.ino, fontAfter.mtimeMs], [fontBefore.ino, fontBefore.mtimeMs], "unchanged file kept");
    assert.ok(!existsSync(path.join(out, "snippets", "brivel-app-0000000000000000")), "emptied folder removed");
  });

  test("refuses to clear a folder it did not make", () => {
    const out = path.join(scratch, "foreign");
    mkdirSync(out);
    writeFileSync(path.join(out, "notes.txt"), "keep me");
    const result = pack(out);
    assert.notEqual(result.status, 0);
    assert.match(result.stderr, /refusing to clear/);
    assert.deepEqual(Object.keys(snapshot(out)), ["/notes.txt"]);
  });

  const BAD_INPUTS = [
    { name: "a client that is not WebAssembly", args: () => ({ wasm: path.join(PAGE, "logo.svg") }), error: /client/ },
    { name: "a missing input", args: () => ({ wasm: path.join(scratch, "none.wasm") }), error: /cannot read/ },
  ];
  for (const bad of BAD_INPUTS) {
    test(`${bad.name} fails and leaves the last good bundle alone`, () => {
      const out = path.join(scratch, bad.name.replaceAll(" ", "-"));
      assert.equal(pack(out).status, 0);
      const good = snapshot(out);
      const result = pack(out, bad.args());
      assert.notEqual(result.status, 0);
      assert.match(result.stderr, bad.error);
      assert.deepEqual(snapshot(out), good);
    });
  }
});
