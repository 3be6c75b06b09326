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


  // The scripted store service (`fixtures.store`): the store commands answer
  // from a small model of the backend's lookup queue instead of fixed
  // answers. The test moves the queue with `store.step(n)`, which also
  // sends `dlsite-progress`; `store.hold(true)` keeps fetch answers until
  // `store.hold(false)`. Calls of the interface's serial chain (fetch,
  // cancel, settings change) answer after a short delay, and a chained call
  // that arrives while another is unanswered is kept in `store.overlaps()`
  // for the test to fail on. The model lives in session storage, so it
  // outlasts a reload of the page as the backend would.
  const makeStoreService = (options) => {
    const KEY = 'corvale-stub-store';
    const CHAINED = ['dlsite_fetch', 'dlsite_cancel', 'set_dlsite_settings'];
    const fresh = () => ({
      settings: Object.assign({ consented: false, genres: false, allAgesOnly: false }, options.settings),
      status: { state: 'idle', done: 0, total: 0, fetched: 0, notFound: 0, failed: 0, blockedUntilMs: null, lastError: null },
      queue: [],
      answered: {},
      startedMs: null,
      overlaps: [],
    });
    let model;
    try {
      model = JSON.parse(sessionStorage.getItem(KEY) || 'null') || fresh();
    } catch (_) {
      model = fresh();
    }
    const save = () => sessionStorage.setItem(KEY, JSON.stringify(model));
    const saved = new Set(options.saved || []);
    const noCode = new Set(options.noCode || []);
    const notFound = new Set(options.notFound || []);
    const latency = typeof options.latencyMs === 'number' ? options.latencyMs : 30;
    let inFlight = 0;
    let holding = false;
    const waiting = [];
    const progress = () => deliver('dlsite-progress', JSON.stringify(model.status));

    const fetch = (args) => {
      if (!model.settings.consented) throw 'DLSITE_CONSENT_REQUIRED';
      const answer = { queued: 0, alreadyFetched: 0, noCode: 0, cacheApplied: 0, startedMs: null };
      const after = typeof args.answeredAfter === 'number' ? args.answeredAfter : null;
      for (const id of args.workIds || []) {
        const at = model.answered[id];
        if (noCode.has(id)) answer.noCode += 1;
        else if (saved.has(id) && !args.refresh) answer.cacheApplied += 1;
        else if (at !== undefined && (!args.refresh || (after !== null && at >= after))) answer.alreadyFetched += 1;
        else if (!model.queue.includes(id)) {
          model.queue.push(id);
          answer.queued += 1;
        }
      }
      const status = model.status;
      if (answer.queued > 0 && status.state === 'idle') {
        Object.assign(status, { done: 0, total: 0, fetched: 0, notFound: 0, failed: 0, lastError: null });
        model.startedMs = Date.now();
      }
      status.total += answer.queued;
      if (model.queue.length > 0) status.state = 'running';
      answer.startedMs = model.startedMs;
      return answer;
    };

    const handlers = {
      dlsite_fetch: fetch,
      dlsite_cancel: () => {
        model.queue = [];
        Object.assign(model.status, { state: 'idle', total: model.status.done });
        return null;
      },
      set_dlsite_settings: (args) => Object.assign(model.settings, args.settings || {}),
      dlsite_settings: () => model.settings,
      dlsite_status: () => model.status,
    };

    const run = (command, args) => {
      const result = copy(handlers[command](args));
      save();
      if (command === 'dlsite_cancel') progress();
      return result;
    };

    const invokeStore = (command, args) => {
      if (!CHAINED.includes(command))
        return new Promise((resolve, reject) => Promise.resolve().then(() => {
          try {
            resolve(run(command, args));
          } catch (error) {
            reject(error);
          }
        }));
      inFlight += 1;
      if (inFlight > 1) {
        model.overlaps.push(command);
        save();
      }
      return new Promise((resolve, reject) => {
        const answer = () => {
          inFlight -= 1;
          try {
            resolve(run(command, args));
          } catch (error) {
            reject(error);
          }
        };
        setTimeout(() => {
          if (holding && command === 'dlsite_fetch') waiting.push(answer);
          else answer();
        }, latency);
      });
    };

    const controls = {
      step: (n) => {
        for (let i = 0; i < n && model.queue.length > 0; i += 1) {
          const id = model.queue.shift();
          model.answered[id] = Date.now();
          model.status.done += 1;
          if (notFound.has(id)) model.status.notFound += 1;
          else model.status.fetched += 1;
        }
        if (model.queue.length === 0) model.status.state = 'idle';
        save();
        progress();
      },
      hold: (on) => {
        holding = !!on;
        if (!holding) for (const answer of waiting.splice(0)) answer();
      },
      queue: () => copy(model.queue),
      overlaps: () => copy(model.overlaps),
      settings: () => copy(model.settings),
    };
    return { handles: (command) => Object.prototype.hasOwnProperty.call(handlers, command), invoke: invokeStore, controls };
  };
  const store = fixtures && fixtures.store ? makeStoreService(fixtures.store) : null;

  // The scripted library service (`fixtures.library`): media and works
  // lists of any length made up on demand, with keyset cursors that hold a
  // list position, seeking, and thumbnails whose live tokens the test can
  // count. `{ media, works, duplicates, latencyMs }` give the lengths of
  // the files list, the works list and the duplicates list. A filter with
  // a text holds 500 other files. `library.holdSeeks(true)` keeps
  // `seek_media` answers until `holdSeeks(false)`.
  const makeLibraryService = (options) => {
    const latency = typeof options.latencyMs === 'number' ? options.latencyMs : 5;
    const live = new Set();
    let nextToken = 1;
    let holding = false;
    const waiting = [];
    const listOf = (filter) => {
      const f = filter || {};
      if (f.duplicates) return { base: 2000000, total: options.duplicates || 0, duplicates: true };
      if (typeof f.query === 'string' && f.query !== '') return { base: 1000000, total: 500 };
      return { base: 0, total: options.media || 0 };
    };
    const mediaAt = (list, position) => ({
      id: list.base + position + 1,
      kind: 'audio',
      title: 'File ' + (position + 1),
      duration_ms: 60000 + position,
      resume_ms: null,
      play_count: 1,
      favorite: false,
      duplicate: list.duplicates ? (position % 3 === 2 ? 'near' : 'exact') : null,
      duplicate_group: list.duplicates ? Math.floor(position / 3) + 1 : null,
      created_ms: 1000 + position,
      has_sprite: false,
      work_id: null,
      tags: [],
    });
    const listMedia = (args) => {
      const list = listOf(args.filter);
      const limit = Math.max(1, Number(args.limit) || 128);
      const cursor = args.cursor;
      let start = cursor ? Number(cursor.index) : 0;
      if (cursor && cursor.direction === 'prev') start = Math.max(0, start - limit);
      const end = Math.min(list.total, start + limit);
      const items = [];
      for (let at = start; at < end; at += 1) items.push(mediaAt(list, at));
      return {
        items,
        total: list.total,
        start_index: start,
        snapshot: { index: 0, direction: 'snapshot', base: list.base },
        next_cursor: end < list.total ? { index: end, direction: 'next' } : null,
        prev_cursor: start > 0 ? { index: start, direction: 'prev' } : null,
      };
    };
    const listWorks = (args) => {
      const total = options.works || 0;
      const offset = Number(args.offset) || 0;
      const end = Math.min(total, offset + (Number(args.limit) || 128));
      const items = [];
      for (let at = offset; at < end; at += 1)
        items.push({ id: at + 1, title: 'Work ' + (at + 1), cover_id: at + 1, rj_code: 'RJ' + String(1000000 + at + 1).padStart(8, '0'), track_count: 2, subtitle_ready: 0, ai_status: 'NONE' });
      return { items, total, next_offset: end < total ? end : null };
    };
    const handlers = {
      list_media: listMedia,
      list_works: listWorks,
      seek_media: (args) => ({ index: Math.max(0, Number(args.index) || 0), direction: 'next' }),
      prepare_thumbnail: () => {
        const token = 'thumb-' + nextToken++;
        live.add(token);
        return { token, url: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', mime: 'image/gif', kind: 'image', playback_note: null };
      },
      release_playback: (args) => {
        live.delete(args.token);
        return null;
      },
    };
    const invokeLibrary = (command, args) =>
      new Promise((resolve) => {
        const answer = () => resolve(copy(handlers[command](args || {})));
        setTimeout(() => {
          if (holding && command === 'seek_media') waiting.push(answer);
          else answer();
        }, latency);
      });
    const controls = {
      liveTokens: () => live.size,
      holdSeeks: (on) => {
        holding = !!on;
        if (!holding) for (const answer of waiting.splice(0)) answer();
      },
    };
    return { handles: (command) => Object.prototype.hasOwnProperty.call(handlers, command), invoke: invokeLibrary, controls };
  };
  const library = fixtures && fixtures.library ? makeLibraryService(fixtures.library) : null;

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
    if (store && store.handles(message.cmd) && !answers.has(message.cmd)) return store.invoke(message.cmd, message.args);
    if (library && library.handles(message.cmd) && !answers.has(message.cmd)) return library.invoke(message.cmd, message.args);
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
      store: store ? Object.freeze(store.controls) : null,
      library: library ? Object.freeze(library.controls) : null,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})
