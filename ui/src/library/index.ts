// The library's card grids, their cards, the work menu and the duplicates
// view.
export { DuplicatesView, type DuplicatesViewProps } from './DuplicatesView';
export { columnsFor, mediaRowHeight, noteFramePane, workRowHeight } from './layout';
export { MediaCard, type MediaCardProps } from './MediaCard';
export { MediaGrid, type MediaGridProps, type OpenPosition } from './MediaGrid';
export type { ListFilter, MediaItem, Work } from './records';
export { WorkCard, type WorkCardProps } from './WorkCard';
export { worksListFilter, worksPagesQuery, WorksGrid, type WorksGridProps } from './WorksGrid';
export { workMenu } from './workMenu';
