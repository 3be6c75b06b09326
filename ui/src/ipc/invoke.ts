import { shellBridge } from './shell';

// Limit for status calls, in milliseconds.
export const STATUS_LIMIT_MS = 10_000;

export class IpcTimeoutError extends Error {
  readonly command: string;
  readonly limitMs: number;
  constructor(command: string, limitMs: number) {
    super(`ipc_timeout: ${command} did not answer within ${limitMs} ms`);
    this.name = 'IpcTimeoutError';
    this.command = command;
    this.limitMs = limitMs;
  }
}

export interface InvokeOptions {
  timeoutMs?: number;
}

// The only road from the interface to a backend command. Outside the shell
// every call rejects with "ipc_unavailable"; with a limit, a reply after
// the limit is dropped (the command itself goes on).
export function invokeCommand<T = unknown>(
  command: string,
  args?: Record<string, unknown>,
  options: InvokeOptions = {},
): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) return Promise.reject(new Error('ipc_unavailable'));
  let call: Promise<unknown>;
  try {
    call = Promise.resolve(bridge.invoke(command, args ?? {}));
  } catch (error) {
    return Promise.reject(error);
  }
  const limit = options.timeoutMs;
  if (!limit) return call as Promise<T>;
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      reject(new IpcTimeoutError(command, limit));
    }, limit);
    call.then(
      (value) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        resolve(value as T);
      },
      (error) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}
