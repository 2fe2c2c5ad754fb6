// Loads the Brivel client: builds the functions the WebAssembly module imports, fetches and
// instantiates it, and starts it. The page's inline script calls the default export once.
//
// What crosses the boundary (the client's app/web/js.hpp is the other half):
// - page objects stay here, in a handle table; the client holds their numbers (0 = null/undefined)
//   and gives each back with handle_drop;
// - strings from the client arrive as (pointer, length) of UTF-8 and are copied at once; strings
//   for the client are written into a buffer from its brivel_alloc (32-bit length, then the bytes),
//   which the client then owns;
// - the page calls back into the client through the one export brivel_dispatch(callback id,
//   argument handle): events, timers, settled promises, the client's task queue.
// The page's policy forbids eval and Function: everything here is plain closures.

import * as glue from "./glue.js";

const START_EXPORT = "brivel_start";

const encoder = new TextEncoder();
const decoder = new TextDecoder();

let client = null; // the instance's exports once instantiated

// Page objects by handle. Freed slots are reused, so a handle means something only while the client
// holds it.
const FREE = Symbol("free");
const slots = [FREE];
const freeSlots = [];

function insert(value) {
  if (value === undefined || value === null) return 0;
  const handle = freeSlots.length > 0 ? freeSlots.pop() : slots.length;
  slots[handle] = value;
  return handle;
}

function lookup(handle) {
  const value = slots[handle];
  if (handle === 0 || value === undefined || value === FREE) {
    throw new Error(`brivel: stale handle ${handle}`);
  }
  return value;
}

function drop(handle) {
  if (handle === 0 || handle >= slots.length || slots[handle] === FREE) return;
  slots[handle] = FREE;
  freeSlots.push(handle);
}

// Addresses and lengths arrive as wasm i32, which JavaScript sees signed: read them unsigned.
function readString(ptr, len) {
  return decoder.decode(new Uint8Array(client.memory.buffer, ptr >>> 0, len >>> 0));
}

function passString(text) {
  const bytes = encoder.encode(text);
  const ptr = client.brivel_alloc(4 + bytes.length) >>> 0;
  if (ptr === 0) throw new Error("brivel: the client is out of memory");
  // Views made after the allocation: it may have grown (and so replaced) the memory buffer.
  new DataView(client.memory.buffer).setUint32(ptr, bytes.length, true);
  new Uint8Array(client.memory.buffer, ptr + 4, bytes.length).set(bytes);
  return ptr;
}

// Calls the client back: `id` is a callback the client registered, `value` goes over as a handle.
function dispatch(id, value) {
  client.brivel_dispatch(id >>> 0, insert(value));
}

// JSON text of a settled value for the client; what has no JSON form (a function, undefined, a
// cycle) reads as null.
function jsonOf(value) {
  try {
    return JSON.stringify(value) ?? "null";
  } catch {
    return "null";
  }
}

// Local storage may be missing or throw (private modes, a full quota, storage switched off).
function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const bindings = {
  handle_drop: drop,
  handle_clone: (handle) => insert(lookup(handle)),
  global_this: () => insert(globalThis),
  document_element: () => insert(document.documentElement),
  document_body: () => insert(document.body),
  document_has_focus: () => (document.hasFocus() ? 1 : 0),
  focus: (element) => lookup(element).focus(),
  set_title: (ptr, len) => {
    document.title = readString(ptr, len);
  },
  navigator_language: () => passString(navigator.language ?? ""),
  create_element: (ptr, len) => insert(document.createElement(readString(ptr, len))),
  set_attribute: (element, namePtr, nameLen, valuePtr, valueLen) =>
    lookup(element).setAttribute(readString(namePtr, nameLen), readString(valuePtr, valueLen)),
  remove_attribute: (element, ptr, len) => lookup(element).removeAttribute(readString(ptr, len)),
  class_toggle: (element, ptr, len, on) => {
    lookup(element).classList.toggle(readString(ptr, len), on !== 0);
  },
  set_text: (element, ptr, len) => {
    lookup(element).textContent = readString(ptr, len);
  },
  // Only the client's own constant pictures come this way, never text from outside.
  set_markup: (element, ptr, len) => {
    lookup(element).innerHTML = readString(ptr, len);
  },
  append_child: (parent, child) => {
    lookup(parent).appendChild(lookup(child));
  },
  insert_before: (parent, child, before) => {
    lookup(parent).insertBefore(lookup(child), before === 0 ? null : lookup(before));
  },
  remove_node: (node) => lookup(node).remove(),
  listen: (target, ptr, len, callbackId) => {
    const listener = (event) => dispatch(callbackId, event);
    lookup(target).addEventListener(readString(ptr, len), listener);
    return insert(listener);
  },
  unlisten: (target, ptr, len, listener) =>
    lookup(target).removeEventListener(readString(ptr, len), lookup(listener)),
  storage_get: (ptr, len) => {
    try {
      const value = storage()?.getItem(readString(ptr, len));
      return value == null ? 0 : passString(value);
    } catch {
      return 0;
    }
  },
  storage_set: (keyPtr, keyLen, valuePtr, valueLen) => {
    try {
      const store = storage();
      if (store === null) return 0;
      store.setItem(readString(keyPtr, keyLen), readString(valuePtr, valueLen));
      return 1;
    } catch {
      return 0;
    }
  },
  queue_microtask: (callbackId) => queueMicrotask(() => dispatch(callbackId, undefined)),
  set_timeout: (ms, callbackId) => setTimeout(() => dispatch(callbackId, undefined), ms >>> 0),
  set_interval: (ms, callbackId) => setInterval(() => dispatch(callbackId, undefined), ms >>> 0),
  clear_timer: (id) => clearTimeout(id),
  promise_then_json: (promise, callbackId) => {
    Promise.resolve(lookup(promise))
      .then(jsonOf, () => "null")
      .then((text) => dispatch(callbackId, text));
  },
  // Form controls keep their state in properties, not attributes: a switch the user flipped no longer
  // follows its "checked" attribute.
  bool_property: (element, ptr, len) => (lookup(element)[readString(ptr, len)] ? 1 : 0),
  set_bool_property: (element, ptr, len, on) => {
    lookup(element)[readString(ptr, len)] = on !== 0;
  },
  string_property: (element, ptr, len) => passString(String(lookup(element)[readString(ptr, len)] ?? "")),
  set_string_property: (element, namePtr, nameLen, valuePtr, valueLen) => {
    lookup(element)[readString(namePtr, nameLen)] = readString(valuePtr, valueLen);
  },
  string_of: (handle) => passString(String(lookup(handle))),
  fatal: (ptr, len) => {
    throw new Error(readString(ptr, len));
  },
};

// How each glue function's arguments and result cross into the client. Argument kinds take wasm
// parameters in order ("str" takes two: pointer and length; "callback" a callback id, passed on as
// a function of one value); result kinds say what is returned.
const GLUE_SIGNATURES = {
  isDesktop: { params: [], result: "bool" },
  isAndroid: { params: [], result: "bool" },
  windowLabel: { params: [], result: "str" },
  desktopInvoke: { params: ["str", "str"], result: "handle" },
  desktopListen: { params: ["str", "callback"], result: "handle" },
  windowAction: { params: ["str"], result: "void" },
  androidInstaller: { params: [], result: "str" },
  androidSetWatching: { params: ["bool"], result: "void" },
  fetchText: { params: ["str"], result: "handle" },
  voiceSetPtt: { params: ["bool"], result: "void" },
  nativeSoundSupported: { params: [], result: "bool" },
  notificationPermission: { params: [], result: "str" },
  requestNotificationPermission: { params: [], result: "handle" },
  webNotify: { params: ["str", "str", "callback"], result: "void" },
  openInBrowser: { params: ["str"], result: "void" },
  appIconNames: { params: [], result: "str" },
  appIconUrl: { params: ["str"], result: "str" },
  showBadge: { params: ["str", "u32", "bool"], result: "handle" },
  showAppIcon: { params: ["str"], result: "handle" },
  inButton: { params: ["handle"], result: "bool" },
  capturePointer: { params: ["handle", "handle"], result: "void" },
  elementRect: { params: ["handle"], result: "str" },
  randomNoticeId: { params: [], result: "str" },
};

const fromClient = {
  bool: (args) => args.shift() !== 0,
  u32: (args) => args.shift() >>> 0,
  str: (args) => readString(args.shift(), args.shift()),
  handle: (args) => lookup(args.shift()),
  callback: (args) => {
    const id = args.shift();
    return (value) => dispatch(id, value);
  },
};

const toClient = {
  void: () => undefined,
  bool: (value) => (value ? 1 : 0),
  str: (value) => passString(String(value ?? "")),
  handle: (value) => insert(value),
};

function glueImports() {
  const imports = {};
  for (const [name, { params, result }] of Object.entries(GLUE_SIGNATURES)) {
    const fn = glue[name];
    if (typeof fn !== "function") throw new Error(`brivel: glue.js does not export ${name}`);
    imports[name] = (...raw) => {
      const args = params.map((kind) => fromClient[kind](raw));
      return toClient[result](fn(...args));
    };
  }
  return imports;
}

// The client is built without WASI, but a libc function that slips in must not make instantiation
// fail: writes go to the console, an exit becomes an error, everything else reports "not supported".
const WASI_ENOSYS = 52;
const wasi = new Proxy(
  {
    fd_write(fd, iovs, iovsLen, writtenPtr) {
      const view = new DataView(client.memory.buffer);
      let text = "";
      let written = 0;
      for (let i = 0; i < iovsLen; i++) {
        const ptr = view.getUint32(iovs + i * 8, true);
        const len = view.getUint32(iovs + i * 8 + 4, true);
        text += readString(ptr, len);
        written += len;
      }
      (fd === 2 ? console.error : console.log)(text.replace(/\n$/, ""));
      view.setUint32(writtenPtr, written, true);
      return 0;
    },
    proc_exit(code) {
      throw new Error(`brivel: the client exited with code ${code}`);
    },
  },
  { get: (stubs, name) => stubs[name] ?? (() => WASI_ENOSYS) },
);

function importObject() {
  return { brivel: bindings, glue: glueImports(), wasi_snapshot_preview1: wasi };
}

// The page starts the client's fetch itself, with its integrity value, before this module has
// arrived, and hands the answer over as `fetched`; without it the loader asks for the file.
async function fetchClient(url, fetched) {
  let response;
  try {
    response = await (fetched ?? fetch(url));
  } catch (error) {
    // With an integrity value, an answer such as 404 surfaces only as a failed check. Ask once more
    // without it to tell which it was; a real mismatch keeps its own error.
    const plain = await fetch(url, { cache: "no-store" }).catch(() => null);
    if (plain === null || plain.ok) throw error;
    response = plain;
  }
  if (!response.ok) {
    throw new Error(`failed to fetch Wasm: ${response.status} ${response.statusText} ${url}`);
  }
  return response;
}

async function instantiate(source, imports, fetched) {
  if (source instanceof WebAssembly.Module) {
    return WebAssembly.instantiate(source, imports);
  }
  const url = new URL(source, document.baseURI).href;
  const response = await fetchClient(url, fetched);
  const type = (response.headers.get("Content-Type") ?? "").split(";")[0].trim().toLowerCase();
  if (type === "application/wasm") {
    return (await WebAssembly.instantiateStreaming(response, imports)).instance;
  }
  console.warn(
    `brivel: ${url} is served as "${type}", not "application/wasm"; ` +
      "compiling it from the whole download instead of while it streams",
  );
  return (await WebAssembly.instantiate(await response.arrayBuffer(), imports)).instance;
}

async function start(module_or_path, fetched) {
  if (module_or_path === undefined) throw new Error("brivel: init needs module_or_path");
  const instance = await instantiate(module_or_path, importObject(), fetched);
  client = instance.exports;
  client._initialize?.();
  // The marks bracket the client's own start (the mount included) for whoever measures it.
  performance.mark("brivel-start");
  client[START_EXPORT]();
  performance.mark("brivel-mounted");
  return client;
}

let started = null;

// Instantiates and starts the client once; every call answers the same promise of its exports.
export default function init({ module_or_path, fetched } = {}) {
  started ??= start(module_or_path, fetched);
  return started;
}
