// Shelves: folders inside the program, their views, menus and the drag of
// work cards onto them.
export { createShelf, openShelfView, refreshWorks } from './actions';
export {
  endRenaming,
  focusRenameInput,
  shelfDropState,
  shelfEditState,
  startRenaming,
  useShelfDropState,
  useShelfEditState,
  type ShelfDeleting,
} from './editState';
export { shelfMenu, shelfPutMenu } from './menus';
export type { ShelfChild, ShelfPath, ShelfRef } from './records';
export { ShelfDeleteDialog } from './ShelfDeleteDialog';
export { ShelfStrip, type ShelfStripProps } from './ShelfStrip';
export { ShelfTrail } from './ShelfTrail';
export { SidebarShelves } from './SidebarShelves';
export { cancelWorkDrag, isDraggingWorks, startWorkDrag, WORKS_SCROLL_ATTR } from './workDrag';
