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

// Runs a shell command with arguments given as JSON text. Answers the command's value, or null
// outside the shell and on any failure (logged). Never rejects.
export async function desktopInvoke(command, argsJson) {
  if (!isDesktop()) return null;
  try {
    return await pageObject().core.invoke(command, JSON.parse(argsJson));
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
