// The user's own subtitle files: the menu, the window drop handler and the
// check whether they are shown.
import './ownSubtitles.css';
export { attachDroppedSubtitles, MAX_DROPPED_PATHS } from './dropAttach';
export { OwnSubtitleDropToast } from './OwnSubtitleDropToast';
export { OwnSubtitleMenu } from './OwnSubtitleMenu';
export { isSubtitlePath } from './results';
export { useOwnSubtitlesShown } from './useOwnSubtitlesShown';
