// The library header with its options, the activity line and the
// translate button for picked works.
export { ActivityStatus, type ActivityStatusProps } from './ActivityStatus';
export { HeaderTranslateButton } from './HeaderTranslateButton';
export { LibraryHeader, type LibraryHeaderProps } from './LibraryHeader';
export { LibraryOptions } from './LibraryOptions';
export { scanPosition } from './activity';
