// The shell's page object. Injected into the top frame of every page of the shell's own origin,
// before the page's own scripts run. The shell fills in two placeholders with JSON texts: the
// window's label and this page's message token. The token stays inside this closure: a frame that
// is not this page's top frame cannot know it, so the shell can tell its own page's messages apart.
(() => {
  "use strict";
  if (window.__BRIVEL__) return;
  const label = __BRIVEL_LABEL__;
  const token = __BRIVEL_TOKEN__;
  const seeThrough = __BRIVEL_SEE_THROUGH__;
  const channel = window.webkit.messageHandlers.brivel;
  const post = channel.postMessage.bind(channel);
  // The shell answers every message through the reply's error text, which WebKit carries without a
  // script context of its own; so the text comes as the rejection's message. A reply that resolves
  // is WebKit's own, for a message the shell let go unanswered as its window closed: no text.
  const ask = (text) =>
    post(text).then(
      () => undefined,
      (reply) => (typeof reply?.message === "string" ? reply.message : Promise.reject(reply)),
    );
  const DRAG_ATTRIBUTE = "data-brivel-drag-region";
  const PAINTS_ATTRIBUTE = "data-brivel-paints";

  function toBase64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  // JSON.stringify spends some 25 ns on every element of an array; an image's pixels as numbers
  // (an icon's 65,536) took most of a call's time in the page. Long arrays of integers are written
  // here as bytes instead, several times faster: JSON.stringify makes the text of the rest, where
  // each such array stands as a placeholder holding the token (which no value of the page can
  // hold), and the message is put together as UTF-8 in one reused buffer, the arrays written straight
  // into it, and read back as text once. The text is the same as JSON.stringify's (whose text is
  // well-formed UTF-16: it escapes lone surrogates, so it comes back from UTF-8 as it went). Only
  // plain objects are looked through, to a small depth, and an array is taken only when every
  // element is an integer: anything else (a fraction, a hole, an object, a toJSON of its own) leaves
  // the message to JSON.stringify.
  const LONG_ARRAY = 1024;
  const SEARCH_DEPTH = 8;
  const INTEGER_BYTES = 12; // "-2147483648," at most
  const utf8 = new TextEncoder();
  const utf8Text = new TextDecoder("utf-8", { ignoreBOM: true });
  let buffer = new Uint8Array(0);

  // The text of 0 to 999 with its comma, as up to four bytes in one number, lowest first, and its
  // length: most long arrays are pixels. Made at the first long array, not while the page starts:
  // the engine still interprets this script then, and the table took it some milliseconds.
  const SMALL = 1000;
  let smallText = null;
  let smallLength = null;

  function makeSmallTable() {
    smallText = new Uint32Array(SMALL);
    smallLength = new Uint8Array(SMALL);
    for (let v = 0; v < SMALL; v++) {
      const text = `${v},`;
      for (let k = 0; k < text.length; k++) smallText[v] |= text.charCodeAt(k) << (8 * k);
      smallLength[v] = text.length;
    }
  }

  // Writes a long `array` as JSON at `at` (with room for INTEGER_BYTES an element and two more);
  // answers where it ends, or -1 when an element is not an integer JSON.stringify writes as one.
  function writeIntegers(array, out, at) {
    if (smallText === null) makeSmallTable();
    out[at++] = 91; // [
    for (let i = 0; i < array.length; i++) {
      const v = array[i];
      if (typeof v === "number" && v >= 0 && v < SMALL && (v | 0) === v) {
        // Four bytes at once; what lies past the text is written over by what follows.
        const four = smallText[v];
        out[at] = four;
        out[at + 1] = four >> 8;
        out[at + 2] = four >> 16;
        out[at + 3] = four >> 24;
        at += smallLength[v];
      } else if (typeof v === "number" && Number.isInteger(v) && Math.abs(v) <= 0x7fffffff) {
        const text = `${v},`;
        for (let k = 0; k < text.length; k++) out[at++] = text.charCodeAt(k);
      } else {
        return -1;
      }
    }
    out[at - 1] = 93; // ] over the last comma (the arrays taken are never empty)
    return at;
  }

  const isPlain = (value, prototype) =>
    value !== null && typeof value === "object" && Object.getPrototypeOf(value) === prototype && !Object.hasOwn(value, "toJSON");

  // A copy of `value` with its long plain arrays swapped for placeholders, each kept in `spliced`
  // as the placeholder's JSON text and the array; `value` itself when it holds none.
  function withPlaceholders(value, spliced, depth) {
    if (depth > SEARCH_DEPTH || !(isPlain(value, Object.prototype) || isPlain(value, null))) return value;
    let copy = value;
    for (const key of Object.keys(value)) {
      const item = value[key];
      let swapped = item;
      if (Array.isArray(item)) {
        if (item.length >= LONG_ARRAY && isPlain(item, Array.prototype) && Array.prototype.toJSON === undefined) {
          swapped = `${token}#${spliced.length}`;
          spliced.push({ placeholder: JSON.stringify(swapped), array: item });
        }
      } else {
        swapped = withPlaceholders(item, spliced, depth + 1);
      }
      if (swapped !== item) {
        if (copy === value) copy = { ...value };
        copy[key] = swapped;
      }
    }
    return copy;
  }

  function messageJson(message) {
    const spliced = [];
    const text = JSON.stringify(withPlaceholders(message, spliced, 0));
    if (spliced.length === 0) return text;
    const places = spliced.map(({ placeholder, array }) => ({
      at: text.indexOf(placeholder),
      length: placeholder.length,
      array,
    }));
    // A placeholder that JSON.stringify did not write as it stands (a toJSON the page gave every
    // object, say) leaves the whole message to JSON.stringify.
    if (places.some((place) => place.at < 0)) return JSON.stringify(message);
    places.sort((a, b) => a.at - b.at);
    const need = places.reduce((sum, place) => sum + place.array.length * INTEGER_BYTES + 2, text.length * 3);
    if (buffer.length < need) buffer = new Uint8Array(need);
    let at = 0;
    let from = 0;
    for (const place of places) {
      at += utf8.encodeInto(text.slice(from, place.at), buffer.subarray(at)).written;
      at = writeIntegers(place.array, buffer, at);
      if (at < 0) return JSON.stringify(message);
      from = place.at + place.length;
    }
    at += utf8.encodeInto(text.slice(from), buffer.subarray(at)).written;
    return utf8Text.decode(buffer.subarray(0, at));
  }

  // Ids are signed 64-bit integers, which a script number holds exactly only up to 2^53. A whole
  // number past that is read as raw JSON, which JSON.stringify writes back digit for digit; only a
  // text with a run of sixteen digits can hold one, so every other text is read as it is.
  const LONG_DIGITS = /\d{16}/;
  const WHOLE = /^-?\d+$/;
  const keepWhole = (key, value, context) =>
    typeof value === "number" && !Number.isSafeInteger(value) && WHOLE.test(context?.source ?? "")
      ? JSON.rawJSON(context.source)
      : value;
  const parseExact = (text) => (LONG_DIGITS.test(text) ? JSON.parse(text, keepWhole) : JSON.parse(text));

  // The shell answers with one JSON text, {"ok": value} or {"error": text}; the error form keeps
  // every character of the text, NUL included, and becomes the call's rejection.
  function settle(answer) {
    if (answer === undefined) return Promise.reject("the shell closed this page's window");
    const envelope = parseExact(answer);
    return Object.hasOwn(envelope, "error") ? Promise.reject(String(envelope.error)) : envelope.ok;
  }

  // Arguments travel as JSON text and answers come back as JSON text: nothing a page sends is
  // ever turned into script source on the other side.
  function invoke(cmd, args = {}) {
    const message = { token, cmd: String(cmd) };
    try {
      if (args instanceof ArrayBuffer) {
        message.bytes = toBase64(new Uint8Array(args));
      } else if (ArrayBuffer.isView(args)) {
        message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      } else {
        message.args = args;
      }
      return ask(messageJson(message)).then(settle, (error) =>
        Promise.reject(error instanceof Error ? error.message : String(error)),
      );
    } catch (error) {
      return Promise.reject(String(error));
    }
  }

  // Message channels for streamed answers. The shell refers to a channel by its id.
  const channels = new Map();
  let nextChannelId = 1;
  class Channel {
    #id = nextChannelId++;
    onmessage = () => {};
    constructor() {
      channels.set(this.#id, this);
    }
    get id() {
      return this.#id;
    }
    toJSON() {
      return `__CHANNEL__:${this.#id}`;
    }
  }

  // Event listeners: the shell delivers an event only to pages that told it they listen.
  const listeners = new Map(); // handler id -> { event, handler }
  let nextHandlerId = 1;
  async function listen(event, handler) {
    const id = nextHandlerId++;
    listeners.set(id, { event: String(event), handler });
    try {
      await invoke("plugin:event|listen", { event: String(event), handler: id });
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    return async () => {
      if (!listeners.delete(id)) return;
      await invoke("plugin:event|unlisten", { event: String(event), eventId: id });
    };
  }

  // Called by the shell with the event's name and its payload as JSON text.
  function dispatch(event, payloadText) {
    const payload = parseExact(payloadText);
    for (const [id, entry] of [...listeners]) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  // Events come as the answers to one standing request: the shell holds it and answers it with
  // every event it has for this page, in order, as one JSON text {"dropped": n, "events": [[name,
  // payload text], ...]}. The next request leaves once this batch is dispatched: sending it costs
  // the page a message's worth of time, which would otherwise stand between every event and its
  // listeners. Whatever comes meanwhile waits in the shell and arrives as the next batch, in order.
  // A document that is gone stops asking: its closures outlive it, and an answer arriving for them
  // would otherwise ask again for the new document's events and run the old listeners, whose
  // `window` is the new document's.
  const WAIT_EVENTS = JSON.stringify({ token, cmd: "plugin:__shell|wait_events" });
  let reading = true;
  function awaitEvents() {
    ask(WAIT_EVENTS).then(receiveEvents, (error) => console.error("brivel events:", error));
  }
  function receiveEvents(answer) {
    // No text: the window is closing, and the page with it.
    if (!reading || answer === undefined) return;
    let batch;
    try {
      batch = JSON.parse(answer);
    } catch (error) {
      // Only this batch is lost; the next one is read as usual.
      console.error("brivel events:", error);
      awaitEvents();
      return;
    }
    // Anything else is a refusal ({"error": text}): asking again would only be refused again.
    if (!batch || !Array.isArray(batch.events)) {
      console.error("brivel events: the shell stopped sending events:", answer);
      return;
    }
    try {
      if (batch.dropped > 0) console.warn(`brivel events: ${batch.dropped} events dropped while this page was not reading`);
      for (const [event, payloadText] of batch.events) {
        try {
          dispatch(event, payloadText);
        } catch (error) {
          console.error(error);
        }
      }
    } finally {
      awaitEvents();
    }
  }

  // Called by the shell with a channel id and a message (JSON text).
  function deliver(id, messageText) {
    const target = channels.get(id);
    if (target) target.onmessage(JSON.parse(messageText));
  }

  const windowApi = Object.freeze({
    label,
    minimize: () => invoke("plugin:window|minimize", { label }),
    toggleMaximize: () => invoke("plugin:window|toggle_maximize", { label }),
    close: () => invoke("plugin:window|close", { label }),
  });

  // Window moves from the page's own title bar: a primary press directly on an element that
  // carries the drag attribute moves the window, a double click toggles maximize. A press on a
  // button or other control inside such an element is that control's own.
  function onDragTarget(event) {
    return event.button === 0 && event.target instanceof Element && event.target.hasAttribute(DRAG_ATTRIBUTE);
  }
  // The window manager takes the pointer once a move starts, so the page may never see a second
  // click as a "dblclick"; the press's own click count tells a double click apart instead.
  const report = (error) => console.warn("brivel window:", error);
  window.addEventListener("mousedown", (event) => {
    if (!onDragTarget(event)) return;
    event.preventDefault();
    const command = event.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
    invoke(`plugin:window|${command}`, { label }).catch(report);
  });

  // A see-through window is redrawn whole at every frame the engine makes, a blend of the whole
  // screen for a few small panels. The page marks what it shows with the paints attribute, and the
  // shell redraws only within those elements' boxes (widened for shadows and outlines), sent after
  // every change to the document and whenever they differ. While an animation or transition runs,
  // something may move without a change to the document: the whole window is redrawn meanwhile.
  if (seeThrough) {
    const MARGIN = 24;
    let scheduled = false;
    let moving = 0;
    let sent = "";
    const measure = () => {
      scheduled = false;
      let rects = null;
      if (moving === 0) {
        rects = [];
        for (const element of document.querySelectorAll(`[${PAINTS_ATTRIBUTE}]`)) {
          const box = element.getBoundingClientRect();
          if (box.width === 0 && box.height === 0) continue;
          const left = Math.floor(box.left) - MARGIN;
          const top = Math.floor(box.top) - MARGIN;
          rects.push([left, top, Math.ceil(box.right) + MARGIN - left, Math.ceil(box.bottom) + MARGIN - top]);
        }
      }
      const text = JSON.stringify(rects);
      if (text === sent) return;
      sent = text;
      invoke("plugin:__shell|paint_region", { rects }).catch((error) => console.warn("brivel paint region:", error));
    };
    const schedule = () => {
      if (scheduled) return;
      scheduled = true;
      requestAnimationFrame(measure);
    };
    new MutationObserver(schedule).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    window.addEventListener("resize", schedule);
    for (const type of ["animationstart", "transitionrun"]) {
      window.addEventListener(type, () => {
        moving++;
        schedule();
      }, true);
    }
    for (const type of ["animationend", "animationcancel", "transitionend", "transitioncancel"]) {
      window.addEventListener(type, () => {
        moving = Math.max(0, moving - 1);
        schedule();
      }, true);
    }
  }

  // The desktop-notification service's stand-in for the page's Notification interface: showing a
  // notification and asking or reading the permission go to the service's own commands, and the
  // permission follows what they answer. Whether a page may use the service is the permission
  // grant's decision; a refused call shows nothing and leaves the permission "default".
  const notificationService = (command, args) => invoke(`plugin:notification|${command}`, args);
  const permissionStates = new Set(["default", "granted", "denied"]);
  let notificationPermission = "default";
  const takePermission = (answer) => {
    if (permissionStates.has(answer)) notificationPermission = answer;
    return notificationPermission;
  };

  class Notification extends EventTarget {
    #title;
    #options;
    onclick = null;
    onshow = null;
    onerror = null;
    onclose = null;
    constructor(title, options = {}) {
      super();
      if (arguments.length === 0) throw new TypeError("Notification needs a title");
      this.#title = String(title);
      this.#options = { ...options };
      notificationService("notify", {
        title: this.#title,
        body: this.#options.body === undefined ? "" : String(this.#options.body),
        tag: this.#options.tag === undefined ? "" : String(this.#options.tag),
        icon: this.#options.icon === undefined ? "" : String(this.#options.icon),
        silent: Boolean(this.#options.silent),
      }).then(
        () => this.#fire("show"),
        () => this.#fire("error"),
      );
    }
    #fire(type) {
      const event = new Event(type);
      const handler = this[`on${type}`];
      if (typeof handler === "function") handler.call(this, event);
      this.dispatchEvent(event);
    }
    get title() {
      return this.#title;
    }
    get body() {
      return this.#options.body === undefined ? "" : String(this.#options.body);
    }
    get tag() {
      return this.#options.tag === undefined ? "" : String(this.#options.tag);
    }
    get icon() {
      return this.#options.icon === undefined ? "" : String(this.#options.icon);
    }
    get silent() {
      return Boolean(this.#options.silent);
    }
    get data() {
      return this.#options.data ?? null;
    }
    close() {}
    static get permission() {
      return notificationPermission;
    }
    static get maxActions() {
      return 0;
    }
    static requestPermission(callback) {
      const answered = notificationService("request_permission").then(takePermission, () => notificationPermission);
      if (typeof callback === "function") answered.then(callback);
      return answered;
    }
  }
  Object.defineProperty(window, "Notification", {
    value: Notification,
    writable: true,
    enumerable: false,
    configurable: true,
  });

  const hidden = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, "__BRIVEL__", {
    ...hidden,
    value: Object.freeze({
      core: Object.freeze({ invoke, Channel }),
      event: Object.freeze({ listen }),
      window: Object.freeze({ getCurrentWindow: () => windowApi }),
    }),
  });
  Object.defineProperty(window, "__BRIVEL_IPC__", { ...hidden, value: Object.freeze({ dispatch, deliver }) });
  window.addEventListener("pagehide", () => {
    reading = false;
  });
  window.addEventListener("pageshow", (event) => {
    if (!event.persisted || reading) return;
    reading = true;
    awaitEvents();
  });
  awaitEvents();
})();
