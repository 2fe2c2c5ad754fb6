// The shell's page object. Injected into the top frame of every page before the page's own scripts.
// "__BRIVEL_LABEL__" is replaced by the window's label, written as a JSON string.
(() => {
  "use strict";
  if (window.__BRIVEL__) return;
  const label = __BRIVEL_LABEL__;
  const channel = window.webkit.messageHandlers.brivel;

  // Arguments travel as JSON text and come back as JSON text: nothing a page sends is ever turned
  // into script source on the other side.
  function invoke(cmd, args = {}) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(message).then(
      (answer) => JSON.parse(answer),
      (error) => Promise.reject(error instanceof Error ? error.message : String(error)),
    );
  }

  const windowApi = Object.freeze({
    label,
    minimize: () => invoke("plugin:window|minimize", { label }),
    toggleMaximize: () => invoke("plugin:window|toggle_maximize", { label }),
    close: () => invoke("plugin:window|close", { label }),
  });

  Object.defineProperty(window, "__BRIVEL__", {
    value: Object.freeze({
      core: Object.freeze({ invoke }),
      window: Object.freeze({ getCurrentWindow: () => windowApi }),
    }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
