// The player surfaces of the media viewer and the controls they share.
import './players.css';
export { ImageView } from './ImageView';
export { PlayerExtras } from './PlayerExtras';
export { SpriteScrubber } from './SpriteScrubber';
export { TrackPopover, type TrackRow } from './TrackPopover';
export { nextTrack, previousTrack, type NextPick, type OrderState } from './trackOrder';
export { AudioPlayer, type AudioMedia, type AudioPlayerProps } from './AudioPlayer';
export { VideoPlayer, type VideoMedia, type VideoPlayerProps } from './VideoPlayer';
