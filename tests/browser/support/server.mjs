// A static server for the built front end on 127.0.0.1, with the knobs the browser tests need to
// break one thing at a time. Pages get the shell's policy (the page's script hashes added), so a
// page that only runs under a looser policy fails here as it would in the shell.
import { createHash } from "node:crypto";
import { readFile, readdir } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".wasm": "application/wasm",
  ".woff2": "font/woff2",
  ".txt": "text/plain; charset=utf-8",
};

const sha256 = (bytes) => `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;

async function listFiles(root, dir = root) {
  const files = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) files.push(...(await listFiles(root, full)));
    else files.push("/" + path.relative(root, full).split(path.sep).join("/"));
  }
  return files;
}

// Every inline <script> element's text, as the shell's asset table records it.
function inlineScripts(html) {
  const scripts = [];
  for (const match of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)) {
    if (!/\bsrc\s*=/.test(match[1])) scripts.push(match[2]);
  }
  return scripts;
}

async function policyFor(root, files, htmlKey) {
  const hashes = [];
  for (const key of files.filter((k) => k.endsWith(".js")).sort()) {
    hashes.push(sha256(await readFile(path.join(root, key))));
  }
  for (const script of inlineScripts(await readFile(path.join(root, htmlKey), "utf8"))) {
    hashes.push(sha256(script));
  }
  return [
    "default-src 'self'",
    `script-src 'self' 'wasm-unsafe-eval' ${hashes.join(" ")}`,
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "connect-src 'self' ipc: http://ipc.localhost https: http: wss: ws:",
    "font-src 'self' data:",
  ].join("; ");
}

// options.wasmType: the content type for .wasm files;
// options.tamper: key -> function(bytes) returning the bytes to serve instead;
// options.missing: keys answered with 404.
export async function startServer(root, options = {}) {
  const files = await listFiles(root);
  const requests = [];
  const server = createServer(async (request, response) => {
    let key = decodeURIComponent(new URL(request.url, "http://x").pathname);
    if (key === "/") key = "/index.html";
    requests.push(key);
    if (!files.includes(key) || options.missing?.includes(key)) {
      response.writeHead(404, { "Content-Type": "text/plain" });
      response.end("not found");
      return;
    }
    let bytes = await readFile(path.join(root, key));
    const headers = { "Content-Type": TYPES[path.extname(key)] ?? "application/octet-stream" };
    if (key.endsWith(".wasm") && options.wasmType) headers["Content-Type"] = options.wasmType;
    if (key.endsWith(".html")) headers["Content-Security-Policy"] = await policyFor(root, files, key);
    if (options.tamper?.[key]) bytes = options.tamper[key](Buffer.from(bytes));
    response.writeHead(200, headers);
    response.end(bytes);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    files,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
