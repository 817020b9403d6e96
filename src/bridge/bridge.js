// The page half of the host bridge. The host injects it at document start
// into the top frame of its own pages only, calling this expression with the
// window's label. It keeps its state in a closure; only `window.glowdeck`
// and the delivery function through which the host hands over its events
// are visible, both read-only. Pages reach it through host_bridge.js.
((label) => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "glowdeck")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.glowdeck;
  if (!port) return;
  const listeners = new Map();
  const errorText = (e) => (e && typeof e.message === "string") ? e.message : String(e);
  const request = (message) => {
    let sent;
    try {
      sent = port.postMessage(message);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return Promise.resolve(sent).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw String(reply.error);
    }, (e) => { throw errorText(e); });
  };
  const invoke = (name, args = {}) => {
    let text;
    try {
      text = JSON.stringify(args);
    } catch (e) {
      return Promise.reject("invalid args for command " + String(name) + ": " + errorText(e));
    }
    return request({ kind: "invoke", name: String(name), args: text === undefined ? "" : text });
  };
  const listen = (event, handler) => {
    if (typeof handler !== "function") {
      return Promise.reject("listen: the handler must be a function");
    }
    const name = String(event);
    let list = listeners.get(name);
    if (!list) {
      list = [];
      listeners.set(name, list);
    }
    list.push(handler);
    return request({ kind: "listen", event: name }).then(() => undefined, (e) => {
      const at = list.indexOf(handler);
      if (at >= 0) list.splice(at, 1);
      throw e;
    });
  };
  const deliver = (event, text) => {
    const list = listeners.get(event);
    if (!list || list.length === 0) return;
    let payload;
    try {
      payload = JSON.parse(text);
    } catch (e) {
      console.error("glowdeck: bad payload for " + event, e);
      return;
    }
    const count = list.length;
    for (let i = 0; i < count; i++) {
      try {
        list[i](payload);
      } catch (e) {
        console.error("glowdeck: listener of " + event + " failed", e);
      }
    }
  };
  const current = Object.freeze({
    label,
    close: () => request({ kind: "close" }).then(() => undefined),
  });
  const api = Object.freeze({ invoke, listen, currentWindow: () => current });
  Object.defineProperty(window, "__glowdeck_deliver", { value: deliver });
  Object.defineProperty(window, "glowdeck", { value: api, enumerable: true });
})
