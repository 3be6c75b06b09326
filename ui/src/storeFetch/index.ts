// The store-fetch batch, its dialogs and the store information panels.
export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { DialogFrame, Spinner, useFocusFirst, type DialogFrameProps } from './DialogFrame';
export {
  askStoreConsent,
  askStoreFetch,
  collectWorks,
  completeStoreBatch,
  pauseStoreBatch,
  resumeStoreBatch,
  retryStoreQueue,
  saveStoreSettings,
  startStoreBatch,
  stopStoreBatch,
} from './operations';
export { DEFAULT_WORK_FILTER, useMissingCount, useStoreSettings, useStoreStatus } from './queries';
export type { LastResult, SourcePreview, StoreBatch, StoreSettings, StoreStatus, StoreSummary } from './records';
export { storeFetchState, useStoreFetchState, type StoreFetchFields, type StoreFetchRequest } from './state';
export { StoreCard } from './StoreCard';
export { StoreFetchButton, type StoreFetchButtonProps } from './StoreFetchButton';
export { StoreFetchDialog } from './StoreFetchDialog';
export { StoreFetchHost } from './StoreFetchHost';
export { StorePageLink } from './StorePageLink';
export { StoreSelectionButton } from './StoreSelectionButton';
export { StoreSettingsSection } from './StoreSettingsSection';
export { StoreStopDialog } from './StoreStopDialog';
export { openStorePage, setStorePageAddress, storePageAddress, type OpenOutcome } from './storePage';
export { useStoreProgress, useStoreStatusLine, type StoreStatusLine, type StoreTone } from './statusLine';
export { WorkStoreInfo } from './WorkStoreInfo';
