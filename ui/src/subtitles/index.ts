// The subtitle queue: its queries, the header menu, the speed control and
// one work's subtitle state.
export {
  useSubtitlePace,
  useSubtitleQueue,
  useSubtitleSummary,
  useWaitsForSpeechPack,
  waitsForSpeechPack,
  type SummaryScope,
} from './queries';
export {
  optimisticQueue,
  queueCount,
  queueRowKey,
  queueRows,
  restText,
  stageLine,
  type LiveItem,
  type QueueRow,
  type SubtitlePace,
  type SubtitleQueue,
  type SubtitleSummary,
  type WaitingWork,
} from './queue';
export { queueChanges, refreshQueueFamilies, useQueueChanges } from './queueChanges';
export { SpeechPackWait } from './SpeechPackWait';
export { SubtitleMenu } from './SubtitleMenu';
export { SubtitleSpeed } from './SubtitleSpeed';
export { subtitleMenuStore, useSubtitleMenuStore } from './subtitleMenuStore';
export { WorkSubtitleState } from './WorkSubtitleState';
