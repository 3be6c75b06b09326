// The window shell's script interface as the page sees it.
//
// The desktop shell installs `window.__CORVALE_SHELL__` before any page
// script runs; its presence is the marker that the page runs inside the
// shell. `invoke` answers a command's JSON result or rejects with the
// backend's error text; `listen` registers a listener for a named event
// and returns a function that removes it.

export interface ShellBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __CORVALE_SHELL__?: ShellBridge;
  }
}

export function shellBridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__CORVALE_SHELL__;
}
