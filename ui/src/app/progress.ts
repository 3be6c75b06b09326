import type { LibraryProgress } from '../ipc/events';

// A progress payload replaces the shown one only when its sequence grows.
export function newerProgress(
  current: LibraryProgress | null,
  next: LibraryProgress | null | undefined,
): LibraryProgress | null {
  if (!next || typeof next !== 'object' || typeof next.sequence !== 'number') return current;
  if (current && next.sequence <= current.sequence) return current;
  return next;
}
