// Library roots: their records and the operations shared by the sidebar
// and the application shell.
export { groupRoots, readRoots, type LibraryRoot, type RootGroup } from './records';
export { rootsQuery, useRoots } from './query';
export {
  followRescan,
  removeOfflineRoots,
  RESCAN_IDLE_END_MS,
  rescanRoots,
  rootOpsState,
  useRootOpsState,
  type RescanProgress,
  type RootOpsState,
} from './rootOps';
