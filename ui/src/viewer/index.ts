// The media viewer and the work information dialog.
export { MediaViewer, type MediaViewerProps } from './MediaViewer';
export { TrackSubtitleChip } from './TrackSubtitleChip';
export { useControlsAutoHide } from './useControlsAutoHide';
export { WorkInfoButton } from './WorkInfoButton';
export { WorkInfoDialog } from './WorkInfoDialog';
