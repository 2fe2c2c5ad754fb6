// The page's side of the desktop bridge. Only this module touches the page object that the desktop
// shell injects before any page script runs; the client asks through these functions, so the same
// client also runs in a plain browser, where the object is missing.

function pageObject() {
  return globalThis.__BRIVEL__;
}

// True inside the shell: its page object is there and carries the command part.
export function isDesktop() {
  const api = pageObject();
  return api != null && api.core != null;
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
