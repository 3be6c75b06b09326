// Transcripts and captions: the timeline, the caption clock and lines, and
// the subtitle controls the players place.
import './transcript.css';
export { CaptionLine, captionPieces, langTag, type CaptionPiece } from './CaptionLine';
export { captionAt, NO_CAPTION, useCaptionClock, type CaptionClock } from './captionClock';
export { setCaptionsOn, setTranscriptView, useCaptionsOn, useTranscriptView } from './displaySettings';
export { MakeSubtitlesButton } from './MakeSubtitlesButton';
export { SubtitleSettingsPopover } from './SubtitleSettingsPopover';
export { SubtitleSourceBadge } from './SubtitleSourceBadge';
export { useSubtitleFilesBeside } from './subtitleFiles';
export { offsetText, SyncControl } from './SyncControl';
export {
  displayCues,
  lastAtOrBefore,
  targetsKey,
  useTranscriptTimeline,
  type DisplayCue,
  type TranscriptSentence,
} from './timeline';
export { TranscriptDrawer } from './TranscriptDrawer';
export { TranscriptExportMenu } from './TranscriptExportMenu';
export { statusTargets, translationCanShow, useCaptionTargets } from './useCaptionTargets';
