// Subscriptions to the backend's progress events. Each returns a promise of
// an unsubscribe function; outside the shell nothing is registered and the
// promise resolves to a function that does nothing.
import { shellBridge } from './shell';
import type { LibraryProgress, PackStatus } from './commands.generated';
export type { LibraryProgress, PackStatus };

export type Unlisten = () => void;

export interface TranslationProgress {
  media_id: number;
  target: string;
  done: number;
  total: number;
}

export function listenEvent<T>(event: string, callback: (payload: T) => void): Promise<Unlisten> {
  const bridge = shellBridge();
  if (!bridge) return Promise.resolve(() => {});
  try {
    const off = bridge.listen(event, (payload) => callback(payload as T));
    return Promise.resolve(off);
  } catch (error) {
    return Promise.reject(error);
  }
}

export const onLibraryProgress = (cb: (p: LibraryProgress) => void) => listenEvent('library-progress', cb);
export const onTranslationPack = (cb: (p: PackStatus) => void) => listenEvent('translation-pack', cb);
export const onAsrPack = (cb: (p: PackStatus) => void) => listenEvent('asr-pack', cb);
export const onTranslationProgress = (cb: (p: TranslationProgress) => void) =>
  listenEvent('translation-progress', cb);
// The web view's drag-and-drop events as the window shell passes them on:
// `type` is "enter", "over", "drop" or another; a drop carries the dropped
// native paths in order.
export interface WindowDragDrop {
  type: string;
  paths?: string[];
}
export const onWindowDragDrop = (cb: (p: WindowDragDrop) => void) => listenEvent('drag-drop', cb);
export const onDlsiteProgress = (cb: (p: Record<string, unknown>) => void) => listenEvent('dlsite-progress', cb);

// Calls an unsubscribe function when given; swallows a throw and a rejection.
export function safeUnlisten(fn: Unlisten | null | undefined | (() => unknown)): void {
  if (!fn) return;
  try {
    const result = fn() as unknown;
    if (result && typeof (result as Promise<unknown>).then === 'function') {
      (result as Promise<unknown>).then(undefined, () => {});
    }
  } catch {
    // already gone
  }
}

// The mount pattern of a view: subscriptions resolve asynchronously, so a
// view that is disposed before one resolves unsubscribes it on arrival.
export class Subscriptions {
  private disposed = false;
  private readonly offs: Unlisten[] = [];

  add(pending: Promise<Unlisten>): void {
    pending.then(
      (off) => {
        if (this.disposed) safeUnlisten(off);
        else this.offs.push(off);
      },
      () => {},
    );
  }

  dispose(): void {
    this.disposed = true;
    for (const off of this.offs.splice(0)) safeUnlisten(off);
  }
}
