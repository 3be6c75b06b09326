#include "shell/gtk/bridge_script.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace corvale::shell {

std::string bridge_script(std::string_view frame_token) {
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.corvale;
  if (!handler || window.top !== window) return;
  const post = handler.postMessage.bind(handler);
  const frame = '@FRAME_TOKEN@';
  const listeners = new Map();
  const invoke = (command, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args, frame });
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
  std::string script(kScript);
  constexpr std::string_view kPlaceholder = "@FRAME_TOKEN@";
  script.replace(script.find(kPlaceholder), kPlaceholder.size(), frame_token);
  return script;
}

std::string new_frame_token() {
  std::array<uint8_t, 16> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::string hex;
  for (uint8_t b : bytes) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", b);
    hex += buf;
  }
  return hex;
}

}  // namespace corvale::shell
