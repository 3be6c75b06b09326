// CORVALE_TEST_STUB_BRIDGE: the page side of the window shell as the tests
// install it before any page script runs. It mirrors the script that the
// desktop shell injects (the `__CORVALE_SHELL__` marker with `invoke` and
// `listen`, events delivered through `__corvaleShellEvent` as JSON text),
// answers each command from the test's fixtures and logs every call.
//
// Plain JavaScript on purpose: the harness hands this text to the browser
// unchanged. It must never be imported by the interface's own sources.
(function installStubBridge(fixtures) {
  'use strict';
  if (window.top !== window) return;
  const answers = new Map(Object.entries((fixtures && fixtures.answers) || {}));
  const calls = [];
  const held = new Map();
  const listeners = new Map();
  const copy = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));
  // Secrets never enter the log: these arguments are recorded as redacted
  // when they carry text.
  const SECRET_ARGS = ['apiKey'];
  const loggable = (args) => {
    if (!args || typeof args !== 'object' || Array.isArray(args)) return args;
    const shown = Object.assign({}, args);
    for (const name of SECRET_ARGS) if (typeof shown[name] === 'string') shown[name] = '[redacted]';
    return shown;
  };

  // The next answer for a command: a `sequence` hands out its entries in
  // order and then repeats its last one.
  const nextAnswer = (command) => {
    const answer = answers.get(command);
    if (!answer || !Array.isArray(answer.sequence)) return answer;
    const state = answer.sequence.length > 1 ? answer.sequence.shift() : answer.sequence[0];
    return state;
  };

  const settleWith = (outcome, resolve, reject) => {
    if (outcome && Object.prototype.hasOwnProperty.call(outcome, 'error')) reject(copy(outcome.error));
    else resolve(copy(outcome ? outcome.value : null));
  };

  const invoke = (command, args) => {
    let text;
    try {
      text = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(error);
    }
    const message = JSON.parse(text);
    const index = calls.length;
    calls.push({ index, command: message.cmd, args: loggable(message.args) });
    const answer = nextAnswer(message.cmd);
    return new Promise((resolve, reject) => {
      if (answer && answer.hold) {
        held.set(index, { resolve, reject });
        return;
      }
      const outcome = answer || { error: 'stub: no answer for ' + message.cmd };
      Promise.resolve().then(() => settleWith(outcome, resolve, reject));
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
    return () => {
      set.delete(entry);
    };
  };

  const deliver = (name, payload) => {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    let value;
    try {
      value = JSON.parse(payload);
    } catch (_) {
      return;
    }
    for (const entry of Array.from(set)) {
      try {
        entry(value);
      } catch (error) {
        console.error(error);
      }
    }
  };

  Object.defineProperty(window, '__CORVALE_SHELL__', {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, '__corvaleShellEvent', {
    value: deliver,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, '__corvaleStub', {
    value: Object.freeze({
      calls: () => copy(calls),
      answer: (command, answer) => answers.set(String(command), answer),
      settle: (index, outcome) => {
        const waiting = held.get(index);
        if (!waiting) return false;
        held.delete(index);
        settleWith(outcome, waiting.resolve, waiting.reject);
        return true;
      },
      emit: (event, payload) => deliver(String(event), JSON.stringify(payload === undefined ? null : payload)),
      listenerCount: (event) => (listeners.get(String(event)) || new Set()).size,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})
