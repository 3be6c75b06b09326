// Library roots: their records and the operations shared by the sidebar
// and the application shell.
export { groupRoots, readRoots, type LibraryRoot, type RootGroup } from './records';
export { rootsQuery, useRoots } from './query';
export { removeOfflineRoots, rescanRoots, rootOpsState, useRootOpsState, type RootOpsState } from './rootOps';
