// Translation and speech-recognition packs, the translation settings and
// the external translation service.
import './translation.css';

export { ExternalTranslationPanel, type ExternalTranslationConfig } from './ExternalTranslationPanel';
export { packDoneStore, usePackDoneStore } from './packDoneStore';
export { PackCard } from './PackCard';
export { PackDownloadButton } from './PackDownloadButton';
export { PackRow } from './PackRow';
export {
  combinedPack,
  isBusyState,
  packProgressText,
  packStatusText,
  packNamesText,
  packTone,
  showPackText,
  type CombinedPack,
  type PackStatus,
  type PackText,
  type TranslationStatus,
} from './packs';
export { installPacksListener } from './packsListener';
export { TargetSelect, targetOptions } from './TargetSelect';
export { TranslationSettings } from './TranslationSettings';
export { usePackActions, type PackActions } from './usePackActions';
export { useTranslationStatus } from './useTranslationStatus';
