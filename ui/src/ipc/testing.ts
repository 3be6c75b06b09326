import type { ShellBridge } from './shell';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

// A stand-in for the shell's bridge that records calls and lets the test
// answer them; events are delivered with `emit`.
export function installFakeShell() {
  const calls: RecordedCall[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const bridge: ShellBridge = {
    invoke(command, args) {
      return new Promise((resolve, reject) => calls.push({ command, args, resolve, reject }));
    },
    listen(event, callback) {
      const set = listeners.get(event) ?? new Set();
      set.add(callback);
      listeners.set(event, set);
      return () => set.delete(callback);
    },
  };
  window.__CORVALE_SHELL__ = bridge;
  return {
    calls,
    emit(event: string, payload: unknown) {
      for (const cb of listeners.get(event) ?? []) cb(payload);
    },
    listenerCount(event: string) {
      return listeners.get(event)?.size ?? 0;
    },
    uninstall() {
      delete window.__CORVALE_SHELL__;
    },
  };
}

// A stand-in bridge that answers every call at once from `answer` (a throw
// becomes the call's rejection) and logs the calls.
export function installAnsweringShell(answer: (command: string, args: Record<string, unknown>) => unknown) {
  const shell = installFakeShell();
  const log: { command: string; args: Record<string, unknown> }[] = [];
  window.__CORVALE_SHELL__ = {
    ...window.__CORVALE_SHELL__!,
    invoke(command, args) {
      log.push({ command, args });
      try {
        return Promise.resolve(answer(command, args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
  };
  return {
    ...shell,
    log,
    sent: (command: string) => log.filter((call) => call.command === command).map((call) => call.args),
  };
}
