// The playback controller shared by the players, and its play receipts.
export { patchMediaCaches } from './patchMediaCaches';
export { FINISHED_WITHIN_S, MAX_PLAYED_PER_SAVE_S, SAVE_EVERY_MS, resumePosition } from './playReceipt';
export { AUTOPLAY_WINDOW_MS, SLEEP_CHOICES_MIN, setSleepTimer, sleepDeadlineMs } from './sharedState';
export { isCurrentMedia } from './startPosition';
export { usePlayback, type MediaElementHolder, type Playback, type PlaybackOptions } from './usePlayback';
