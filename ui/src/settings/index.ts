// The settings dialog with the library maintenance and the app-data eraser.
export { EraseDialog } from './EraseDialog';
export { LayoutHistory } from './LayoutHistory';
export { LibraryMaintenance } from './LibraryMaintenance';
export { SettingsDialog } from './SettingsDialog';
