// The window's context menu and the records every menu is built from.
export { ContextMenu, clampMenu, MENU_EDGE_PX } from './ContextMenu';
export { MenuList } from './MenuList';
export { contextMenuState, useContextMenuState, MENU_BELOW_PX, type MenuItem, type MenuPoint } from './contextMenuState';
