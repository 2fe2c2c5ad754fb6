// The page's side of the desktop bridge. Only this module touches the page object that the shell
// injects before any page script runs, and the object that the mobile host injects; the client asks
// through these functions, so the same client also runs in a plain browser, where both are missing.
//
// None of these throws into the client: failures are logged where the user cannot see them and
// answered with nothing.

function pageObject() {
  return globalThis.__BRIVEL__;
}

// True inside a shell: its page object is there and carries the command part.
export function isDesktop() {
  const api = pageObject();
  return api != null && api.core != null;
}

// The client's ids are signed 64-bit integers; a script number holds them exactly only up to 2^53.
// A whole number past that is read as raw JSON, which JSON.stringify writes back digit for digit
// (the shell's page object reads its answers and events the same way). Only a text with a run of
// sixteen digits can hold one.
const LONG_DIGITS = /\d{16}/;
const WHOLE = /^-?\d+$/;
function keepWhole(key, value, context) {
  return typeof value === "number" && !Number.isSafeInteger(value) && WHOLE.test(context?.source ?? "")
    ? JSON.rawJSON(context.source)
    : value;
}
const parseExact = (text) => (LONG_DIGITS.test(text) ? JSON.parse(text, keepWhole) : JSON.parse(text));

// Runs a shell command with arguments given as JSON text. Answers the command's value, or null
// outside the shell and on any failure (logged). Never rejects.
export async function desktopInvoke(command, argsJson) {
  if (!isDesktop()) return null;
  try {
    return await pageObject().core.invoke(command, parseExact(argsJson));
  } catch (error) {
    console.warn("brivel desktop:", command, error);
    return null;
  }
}

// The label of this page's window ("main" or "overlay"); "" outside the shell or when the shell's
// window part is missing or fails.
export function windowLabel() {
  try {
    const label = pageObject()?.window?.getCurrentWindow?.()?.label;
    return typeof label === "string" ? label : "";
  } catch {
    return "";
  }
}

// Subscribes to a shell event; the callback gets the payload as JSON text. Answers the promise of
// the unlisten function; outside the shell, a promise resolved with nothing.
export function desktopListen(name, callback) {
  if (!isDesktop()) return Promise.resolve();
  try {
    return Promise.resolve(
      pageObject().event.listen(name, (event) => callback(JSON.stringify(event?.payload) ?? "null")),
    );
  } catch (error) {
    return Promise.reject(error);
  }
}

// The title bar's window buttons: "min", "max", anything else closes.
export function windowAction(action) {
  if (!isDesktop()) return;
  let win;
  try {
    win = pageObject().window?.getCurrentWindow?.();
  } catch {
    return;
  }
  if (win == null) return;
  const operation = action === "min" ? "minimize" : action === "max" ? "toggleMaximize" : "close";
  Promise.resolve()
    .then(() => win[operation]())
    .catch((error) => console.warn("brivel window:", error));
}

export function isAndroid() {
  return /android/i.test(globalThis.navigator?.userAgent ?? "");
}

// The store that installed the mobile host ("com.android.vending" for Google Play); "" elsewhere.
export function androidInstaller() {
  try {
    const answer = globalThis.BrivelAndroid?.installer?.();
    return answer == null ? "" : String(answer);
  } catch {
    return "";
  }
}

// Tells the mobile host whether a watched stream has the focus (it then floats it when the user
// leaves the application).
export function androidSetWatching(watching) {
  try {
    const host = globalThis.BrivelAndroid;
    if (host != null && typeof host.setWatching === "function") host.setWatching(watching);
  } catch {
    // The host's business; the page goes on without it.
  }
}

// The body of a plain GET of `url` as text; null when the request fails or its status is not a
// success. Never rejects.
export async function fetchText(url) {
  try {
    const response = await fetch(url);
    return response.ok ? await response.text() : null;
  } catch {
    return null;
  }
}

// Push-to-talk mode of the call code: while on, the microphone is live only while the key is held.
let pushToTalk = false;

export function voiceSetPtt(on) {
  pushToTalk = Boolean(on);
}

export function pushToTalkMode() {
  return pushToTalk;
}

// Sharing a window's own sound needs a Windows shell and generated audio tracks; never here.
export function nativeSoundSupported() {
  return (
    isDesktop() &&
    /Windows/.test(globalThis.navigator?.userAgent ?? "") &&
    typeof globalThis.MediaStreamTrackGenerator === "function"
  );
}

// The browser's permission for web notifications: "granted", "denied" or "default"; "denied" where
// the page has no notifications at all.
export function notificationPermission() {
  try {
    const permission = globalThis.Notification?.permission;
    return typeof permission === "string" ? permission : "denied";
  } catch {
    return "denied";
  }
}

// Asks the browser for the notification permission; answers a promise of the outcome, which never
// rejects (a browser that refuses to ask answers the permission as it stands).
export async function requestNotificationPermission() {
  try {
    return String(await globalThis.Notification.requestPermission());
  } catch {
    return notificationPermission();
  }
}

// A web notification, only with permission granted. A click brings the page's window forward and
// then calls `onClick`. The page plays its own sound, so the notification is silent. A browser that
// refuses to create it shows nothing.
export function webNotify(title, body, onClick) {
  if (notificationPermission() !== "granted") return;
  try {
    const notification = new globalThis.Notification(title, { body, icon: "logo.svg", silent: true });
    notification.onclick = () => {
      try {
        globalThis.focus();
      } catch {
        // A window that cannot take the focus still opens the channel.
      }
      onClick();
    };
  } catch {
    // Some browsers only create notifications from a service worker.
  }
}

// A link in a new browsing context that learns nothing about this page.
export function openInBrowser(url) {
  try {
    globalThis.open(url, "_blank", "noopener,noreferrer");
  } catch {
    // A blocked pop-up: nothing to tell the user that the browser has not told them.
  }
}

// ---- The application icon and the unread badge -------------------------------------------------
// Drawn here rather than in the shell: a page canvas has fonts, so the tray and the tab carry a real
// number. The shell only takes the pixels (straight RGBA, as a canvas reads them out).

// Each variant's tile stops, spread from the top-left corner to the bottom-right one, and the colour
// of its mark; a null mark wears the brand gradient. The settings' icon picker lists them in this
// order.
export const APP_ICONS = Object.freeze({
  classic: { stops: ["#1f2040", "#1a1b34", "#13142b"], mark: null },
  midnight: { stops: ["#3a3c44", "#1b1c20", "#000000"], mark: "#ffffff" },
  snow: { stops: ["#ffffff", "#eef0f4", "#d5d9e0"], mark: "#c04d7e" },
  sunset: { stops: ["#ffb35c", "#f0617a", "#8e3fa8"], mark: "#ffffff" },
  ocean: { stops: ["#5ee0d0", "#2b8cff", "#1f3fa8"], mark: "#ffffff" },
  forest: { stops: ["#8be09b", "#2f9e5b", "#17543a"], mark: "#ffffff" },
  candy: { stops: ["#ffa3d7", "#c86cf0", "#6c5ce7"], mark: "#ffffff" },
  gold: { stops: ["#ffe08a", "#f0a030", "#a8541a"], mark: "#ffffff" },
  crimson: { stops: ["#ff7a7a", "#da373c", "#7a161b"], mark: "#ffffff" },
  mint: { stops: ["#d6fbe9", "#86e0c4", "#3fb39a"], mark: "#0f3d33" },
  inverted: { stops: ["#9e00ad", "#30d5c8"], mark: "#0c0c22" },
});

// The mark of logo.svg, with its own slant and the brand gradient it wears there.
const MARK_PATH = "M271 398A32 32 0 0 1 335 398V521A24 24 0 0 0 359 545H398A32 32 0 0 1 398 609H311A40 40 0 0 1 271 569Z";
const MARK_SLANT = "matrix(1 0 -0.1584 1 90.813 0)";
const BRAND_GRADIENT =
  '<linearGradient id="brand" x1="0" y1="0" x2="1" y2="0" gradientUnits="userSpaceOnUse" ' +
  'gradientTransform="matrix(43.942506 150.684736 -150.684736 43.942506 244.909138 445.353444)">' +
  '<stop offset="0" stop-color="#9e00ad"/><stop offset="1" stop-color="#30d5c8"/></linearGradient>';

const BADGE_RED = "#e5383d";
const BADGE_FONT = '"Segoe UI", Inter, system-ui, sans-serif';

// A name the table lacks (a newer build's choice, a typo in the synced settings) is the classic icon.
function variantName(name) {
  return Object.hasOwn(APP_ICONS, name) ? name : "classic";
}

// The variants' names, space-separated, in the picker's order.
export function appIconNames() {
  return Object.keys(APP_ICONS).join(" ");
}

// The variant's 512 × 512 picture as a data address: a rounded tile with the mark centred on it at
// 62% of its height.
export function appIconUrl(name) {
  const { stops, mark } = APP_ICONS[variantName(name)];
  const tile = stops.map((colour, i) => `<stop offset="${i / (stops.length - 1)}" stop-color="${colour}"/>`).join("");
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512"><defs>' +
    `<linearGradient id="tile" x1="0" y1="0" x2="512" y2="512" gradientUnits="userSpaceOnUse">${tile}</linearGradient>` +
    (mark === null ? BRAND_GRADIENT : "") +
    '</defs><rect width="512" height="512" rx="116" fill="url(#tile)"/>' +
    '<g transform="translate(256 256) scale(1.3) translate(-350.5 -487.5)">' +
    `<path transform="${MARK_SLANT}" fill="${mark ?? "url(#brand)"}" d="${MARK_PATH}"/></g></svg>`;
  return "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
}

// Decoded pictures by variant, decoded once for the page's life. A picture that failed stays
// failed: its rejected promise is what every later drawing with it gets.
const decodedIcons = new Map();

function iconImage(name) {
  const key = variantName(name);
  let picture = decodedIcons.get(key);
  if (picture === undefined) {
    const image = new Image();
    image.src = appIconUrl(key);
    picture = image.decode().then(() => image);
    decodedIcons.set(key, picture);
  }
  return picture;
}

function circle(ctx, cx, cy, r) {
  ctx.beginPath();
  ctx.arc(cx, cy, r, 0, 2 * Math.PI);
  ctx.fill();
}

// The red disc, with the count on it when there is one ("9+" above nine); without a count it is the
// dot.
function badge(ctx, cx, cy, r, count) {
  ctx.fillStyle = BADGE_RED;
  circle(ctx, cx, cy, r);
  if (count <= 0) return;
  const text = count > 9 ? "9+" : String(count);
  const pixels = Math.floor((text.length > 1 ? r * 1.2 : r * 1.5) + 0.5);
  ctx.fillStyle = "#fff";
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.font = `700 ${pixels}px ${BADGE_FONT}`;
  ctx.fillText(text, cx, cy + r * 0.08);
}

function square(size) {
  const canvas = document.createElement("canvas");
  canvas.width = size;
  canvas.height = size;
  return canvas;
}

// The variant at `size` pixels, with the badge in the bottom-right corner when there is a count or
// a dot. A transparent gap around the badge keeps it readable on every tile colour.
async function renderIcon(name, size, count, dot) {
  const image = await iconImage(name);
  const canvas = square(size);
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  ctx.drawImage(image, 0, 0, size, size);
  if (count > 0 || dot) {
    const r = size * (count > 0 ? 0.3 : 0.2);
    const centre = size - r;
    ctx.globalCompositeOperation = "destination-out";
    circle(ctx, centre, centre, r + size * 0.06);
    ctx.globalCompositeOperation = "source-over";
    badge(ctx, centre, centre, r, count);
  }
  return canvas;
}

// The badge alone, for taskbars that lay a small picture over the application's button.
function overlayImage(count) {
  const canvas = square(32);
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  badge(ctx, 16, 16, count > 0 ? 16 : 10, count);
  return canvas;
}

function iconRecord(canvas) {
  const { width, height } = canvas;
  const rgba = canvas.getContext("2d", { willReadFrequently: true }).getImageData(0, 0, width, height).data;
  return { rgba: Array.from(rgba), size: width };
}

// The tab's icon in a plain browser: the page's first icon link, or a new one when it has none.
function setTabIcon(url) {
  let link = [...document.querySelectorAll("link")].find((l) => l.relList.contains("icon"));
  if (link === undefined) {
    link = document.createElement("link");
    link.rel = "icon";
    document.head.appendChild(link);
  }
  // The page's own icon link vouches for logo.svg; that value cannot match a drawn picture.
  link.removeAttribute("integrity");
  link.href = url;
}

// Drawings are made one after the other, so the pictures leave in the order they were asked for
// even when a new variant's first decode takes longer than a cached one's.
let drawing = Promise.resolve();

function drawInTurn(draw) {
  const drawn = drawing.then(draw);
  drawing = drawn.catch(() => {});
  return drawn;
}

// Shows the unread state on the chosen icon: the shell's tray (and its taskbar overlay) inside the
// desktop shell, the tab's icon in a browser. Never rejects: a failure is a warning.
export async function showBadge(name, count, dot) {
  try {
    if (isDesktop()) {
      const args = await drawInTurn(async () => ({
        count,
        tray: iconRecord(await renderIcon(name, 32, count, dot)),
        overlay: count > 0 || dot ? iconRecord(overlayImage(count)) : null,
      }));
      await pageObject().core.invoke("set_badge", args);
    } else {
      const canvas = await drawInTurn(() => renderIcon(name, 64, count, dot));
      setTabIcon(canvas.toDataURL("image/png"));
    }
  } catch (error) {
    console.warn("brivel badge:", error);
  }
}

// The main window's icon in the chosen variant; only the desktop shell has one. Never rejects.
export async function showAppIcon(name) {
  if (!isDesktop()) return;
  try {
    const icon = await drawInTurn(async () => iconRecord(await renderIcon(name, 128, 0, false)));
    await pageObject().core.invoke("set_app_icon", { icon });
  } catch (error) {
    console.warn("brivel icon:", error);
  }
}

// ---- Dragging the overlay's panels ---------------------------------------------------------------

// The press began on a button (or inside one), which keeps its click rather than start a drag.
export function inButton(event) {
  return event?.target?.closest?.("button") != null;
}

// Keeps the pointer's events on `element` while the drag lasts, even outside it.
export function capturePointer(element, event) {
  try {
    element.setPointerCapture(event.pointerId);
  } catch {
    // A pointer that is already gone: the drag ends with its next event anyway.
  }
}

// The element's box in window coordinates: "left top right bottom".
export function elementRect(element) {
  const r = element.getBoundingClientRect();
  return `${r.left} ${r.top} ${r.right} ${r.bottom}`;
}

// A message notice's identity for the overlay: a whole number below 1,000,000,000.
export function randomNoticeId() {
  return String(Math.floor(Math.random() * 1e9));
}
