// Drops onto the window: which drops the shell leaves to the own-subtitle
// handler, the wait for the root a drop adds, and the click guard.
import { readRoots, type LibraryRoot } from '../roots';

const SUBTITLE_NAME = /\.(srt|vtt|lrc)$/i;

// A drop whose every path is a subtitle file (and that has paths).
export function isSubtitleOnlyDrop(paths: readonly string[]): boolean {
  return paths.length > 0 && paths.every((path) => SUBTITLE_NAME.test(path));
}

export const NEW_ROOT_POLL_MS = 500;
export const NEW_ROOT_POLLS = 3600;
// From this poll on, the wait also ends when the backend reports no intake.
export const INTAKE_CHECK_FROM = 40;

export interface NewRootWait {
  // True once the shell unmounted or adding ended.
  stopped(): boolean;
  listRoots(): Promise<unknown>;
  scanSnapshot(): Promise<unknown>;
  sleep(ms: number): Promise<void>;
}

// The root a drop added: the lowest id above `highest` without a group,
// with the root list it was found in; null when the wait gave up.
export async function waitForNewRoot(
  highest: number,
  wait: NewRootWait,
): Promise<{ root: LibraryRoot; roots: LibraryRoot[] } | null> {
  for (let poll = 1; poll <= NEW_ROOT_POLLS; poll += 1) {
    await wait.sleep(NEW_ROOT_POLL_MS);
    if (wait.stopped()) return null;
    const roots = readRoots(await wait.listRoots().catch(() => []));
    if (wait.stopped()) return null;
    const found = roots
      .filter((root) => root.id > highest && root.group_id === null)
      .reduce<LibraryRoot | null>((best, root) => (best === null || root.id < best.id ? root : best), null);
    if (found) return { root: found, roots };
    if (poll >= INTAKE_CHECK_FROM) {
      const snapshot = await wait.scanSnapshot().catch(() => null);
      if (wait.stopped()) return null;
      const intake = snapshot && typeof snapshot === 'object' ? (snapshot as { intake?: unknown }).intake : null;
      if (!intake) return null;
    }
  }
  return null;
}

// After a drop, the click the drop's release may produce is swallowed: the
// guard arms on a drop and disarms on the next press or key, or on the
// first click (a real click, one with a count above 0, is swallowed; a
// synthetic one passes).
export class DropClickGuard {
  private armed = false;

  arm(): void {
    this.armed = true;
  }

  isArmed(): boolean {
    return this.armed;
  }

  // Call for pointer-down and key-down.
  onPress(): void {
    this.armed = false;
  }

  // Call for clicks in the capture phase; true when the click was swallowed.
  onClick(event: Pick<MouseEvent, 'detail' | 'preventDefault' | 'stopPropagation'>): boolean {
    if (!this.armed) return false;
    this.armed = false;
    if (event.detail <= 0) return false;
    event.preventDefault();
    event.stopPropagation();
    return true;
  }

  // Listens on `target` in the capture phase; returns the removal.
  install(target: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void {
    const press = () => this.onPress();
    const click = (event: Event) => this.onClick(event as MouseEvent);
    target.addEventListener('pointerdown', press, true);
    target.addEventListener('keydown', press, true);
    target.addEventListener('click', click, true);
    return () => {
      target.removeEventListener('pointerdown', press, true);
      target.removeEventListener('keydown', press, true);
      target.removeEventListener('click', click, true);
    };
  }
}
