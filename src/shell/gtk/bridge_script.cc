#include "shell/gtk/bridge_script.h"

namespace corvale::shell {

std::string_view bridge_script() {
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.corvale;
  if (!handler || window.top !== window) return;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  const invoke = (command, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(error);
    }
    return post(message).then((text) => {
      const envelope = JSON.parse(text);
      if (envelope.ok) return envelope.value;
      throw envelope.error;
    });
  };
  const listen = (event, callback) => {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    const entry = (payload) => callback(payload);
    set.add(entry);
    return () => { set.delete(entry); };
  };
  const deliver = (name, payload) => {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    let value;
    try { value = JSON.parse(payload); } catch (_) { return; }
    for (const entry of Array.from(set)) {
      try { entry(value); } catch (error) { console.error(error); }
    }
  };
  Object.defineProperty(window, '__CORVALE_SHELL__', {
    value: Object.freeze({ invoke, listen }), writable: false, configurable: false, enumerable: false,
  });
  Object.defineProperty(window, '__corvaleShellEvent', {
    value: deliver, writable: false, configurable: false, enumerable: false,
  });
})();
)JS";
  return kScript;
}

}  // namespace corvale::shell
