// State that every player shares: the sleep timer's deadline and the
// autoplay mark. Both live outside any one player, so that closing one
// player and opening the next keeps them.

export const AUTOPLAY_WINDOW_MS = 3_000;
export const SLEEP_CHOICES_MIN = [15, 30, 60, 90, 120, 180] as const;

let sleepDeadline: number | null = null;
const sleepListeners = new Set<() => void>();

// The time at which playback stops, or null when the sleep timer is off.
export function sleepDeadlineMs(): number | null {
  return sleepDeadline;
}

// Starts the sleep timer for `minutes` from now (null turns it off) and
// tells every player.
export function setSleepTimer(minutes: number | null, now = Date.now()): void {
  sleepDeadline = minutes === null || !Number.isFinite(minutes) ? null : now + minutes * 60_000;
  for (const listener of [...sleepListeners]) listener();
}

// True (and the timer turned off) when the deadline has passed.
export function takeSleepExpiry(now = Date.now()): boolean {
  if (sleepDeadline === null || now < sleepDeadline) return false;
  setSleepTimer(null);
  return true;
}

export function onSleepChange(listener: () => void): () => void {
  sleepListeners.add(listener);
  return () => {
    sleepListeners.delete(listener);
  };
}

let autoplayMark: number | null = null;

// Remembers that playback should go on in the next source opened soon.
export function markAutoplay(now = Date.now()): void {
  autoplayMark = now;
}

// Whether a source opened now starts on its own; reading clears the mark.
export function takeAutoplay(now = Date.now()): boolean {
  const mark = autoplayMark;
  autoplayMark = null;
  return mark !== null && now - mark < AUTOPLAY_WINDOW_MS;
}
