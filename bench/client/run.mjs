// The WebAssembly client's size, and the time from its start export to the mounted main view
// against the time to instantiate an empty module, both in the same page of the same run.
//
// Each run is a fresh browser context loading the built page from a local server, with the shell's
// page object stood in (window "main"), so the start takes the desktop path: title bar, listeners,
// the start-up commands. The loader marks "brivel-start" and "brivel-mounted" around the start
// export; the mount happens inside it.
import { readFile } from "node:fs/promises";
import { parseArgs } from "node:util";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

import { launchBrowser, loadAndSettle, openPage } from "../../tests/browser/support/browser.mjs";
import { distDir } from "../../tests/browser/support/dist.mjs";
import { startServer } from "../../tests/browser/support/server.mjs";

const { values: args } = parseArgs({
  options: { wasm: { type: "string" }, runs: { type: "string", default: "21" } },
});
if (!args.wasm) throw new Error("bench_client: --wasm names the built client");
const runs = Number(args.runs);

const median = (xs) => {
  const sorted = [...xs].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const bytes = await readFile(args.wasm);
const brotli = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const gzip = gzipSync(bytes, { level: 9 }).length;

const server = await startServer(distDir());
const browser = await launchBrowser();
const start = [];
const empty = [];
try {
  for (let i = 0; i < runs + 1; i++) {
    const { page, context } = await openPage(browser, { label: "main" });
    try {
      const outcome = await loadAndSettle(page, server.url);
      if (outcome.started === null) throw new Error(`the client did not start: ${outcome.failures.join("; ")}`);
      const figures = await page.evaluate(async () => {
        const mark = (name) => performance.getEntriesByName(name)[0]?.startTime;
        const mounted = document.querySelector('[data-view="main"]') !== null;
        // The empty module is so quick that one instantiation is below the clock's resolution:
        // time a batch and take the mean.
        const module = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]);
        const batch = 200;
        const t0 = performance.now();
        for (let k = 0; k < batch; k++) await WebAssembly.instantiate(module);
        const t1 = performance.now();
        return { mounted, start: mark("brivel-mounted") - mark("brivel-start"), empty: (t1 - t0) / batch };
      });
      if (!figures.mounted || !Number.isFinite(figures.start)) throw new Error("no mounted main view or no marks");
      // The first run warms the browser's caches and is left out.
      if (i > 0) {
        start.push(figures.start);
        empty.push(figures.empty);
      }
    } finally {
      await context.close();
    }
  }
} finally {
  await browser.close();
  await server.close();
}

const fmt = (ms) => `${ms.toFixed(3)} ms`;
console.log(`client size: ${bytes.length.toLocaleString("en")} bytes stripped (brotli ${brotli.toLocaleString("en")}, gzip ${gzip.toLocaleString("en")})`);
console.log(`start export to main view mounted, median of ${runs}: ${fmt(median(start))}`);
console.log(`empty module instantiated, median of ${runs} (mean of 200 each): ${fmt(median(empty))}`);
console.log(`start ratio: ${(median(start) / median(empty)).toFixed(1)}`);
