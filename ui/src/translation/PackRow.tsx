// The pack line of the subtitle menu: the status and a way to the
// subtitle settings.
import { useI18n } from '../i18n';
import { viewStore } from '../stores';
import { usePackDoneStore } from './packDoneStore';
import { combinedPack, packStatusText, packTone, showPackText } from './packs';
import { useTranslationStatus } from './useTranslationStatus';

export function PackRow({ onNavigate }: { onNavigate?: () => void }) {
  const translator = useI18n();
  const justDone = usePackDoneStore((state) => state.done);
  const { data: status } = useTranslationStatus();
  if (!status) return null;
  const installed = combinedPack(status).state === 'installed';
  return (
    <div className="pack-row" data-tone={packTone(status, justDone)}>
      <span className="pack-row-status">{showPackText(translator, packStatusText(status, justDone))}</span>
      <button
        type="button"
        className="pack-row-open"
        onClick={() => {
          onNavigate?.();
          viewStore.getState().openSettings('subtitles');
        }}
      >
        {translator.t(installed ? 'pack.rowManage' : 'pack.rowGet')}
        {' ›'}
      </button>
    </div>
  );
}
