// The sleep timer as the pop-over shows it: which choice is checked and
// how the remaining time reads.
import { SLEEP_CHOICES_MIN } from '../playback';

// The smallest choice (minutes) at least as long as what is left, the
// largest when none is; null while no timer runs.
export function checkedSleepChoice(remainingMs: number | null): number | null {
  if (remainingMs === null) return null;
  const fits = SLEEP_CHOICES_MIN.find((minutes) => minutes * 60_000 >= remainingMs);
  return fits ?? SLEEP_CHOICES_MIN[SLEEP_CHOICES_MIN.length - 1];
}

// Whole minutes rounded up when that makes at least one (any time left),
// else seconds, never below 1: at 0 ms it reads "1 s" until the timer clears.
export function sleepRemaining(remainingMs: number): { unit: 'minutes' | 'seconds'; count: number } {
  const ms = Math.max(0, remainingMs);
  const minutes = Math.ceil(ms / 60_000);
  if (minutes >= 1) return { unit: 'minutes', count: minutes };
  return { unit: 'seconds', count: Math.max(1, Math.ceil(ms / 1000)) };
}
