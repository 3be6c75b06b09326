// The subtitle settings of the open item: target languages, the view, the
// sync offset, export, the user's own subtitles, and making subtitles.
import { useRef } from 'react';
import { useI18n, type MessageValue } from '../i18n';
import { OwnSubtitleMenu } from '../ownSubtitles';
import { TRANSCRIPT_VIEWS, type TranscriptView } from '../storage/keys';
import { PackCard, TargetSelect, usePackActions, type TranslationStatus } from '../translation';
import { useTranscriptView } from './displaySettings';
import { useFitAbove } from './fitAbove';
import { MakeSubtitlesButton } from './MakeSubtitlesButton';
import { SyncControl } from './SyncControl';
import { TranscriptExportMenu } from './TranscriptExportMenu';
import { statusTargets } from './useCaptionTargets';

const VIEW_LABELS = {
  source: 'transcript.viewSource',
  both: 'transcript.viewBoth',
  translation: 'transcript.viewTranslation',
} as const satisfies Record<TranscriptView, string>;

export interface SubtitleSettingsPopoverProps {
  mediaId: number;
  workId: number | null;
  offsetMs: number;
  languages: readonly string[];
  exportBlockReason?: MessageValue;
  packInstalled: boolean;
  status: TranslationStatus | undefined;
  canMake: boolean;
  failed: boolean;
  onRetry: () => void;
}

export function SubtitleSettingsPopover(props: SubtitleSettingsPopoverProps) {
  const { mediaId, workId, offsetMs, languages, exportBlockReason, packInstalled, status, canMake, failed, onRetry } = props;
  const { t } = useI18n();
  const actions = usePackActions();
  const [view, setView] = useTranscriptView();
  const targets = statusTargets(status);
  const offerEnable = view !== 'source' && !!status && !status.enabled;
  const ref = useRef<HTMLDivElement>(null);
  useFitAbove(ref);

  return (
    <div ref={ref} className="subtitle-settings" role="dialog" aria-label={t('viewer.subtitleSettings')}>
      {packInstalled && status ? (
        <div className="subtitle-settings-targets">
          <TargetSelect
            languages={status.languages ?? []}
            targets={targets}
            label={t('translation.target')}
            disabled={actions.working}
            onChange={(codes) => void actions.setTargets(codes)}
          />
          <p className="note">{t('viewer.appliesAll')}</p>
        </div>
      ) : null}
      <fieldset className="subtitle-view" disabled={actions.working}>
        <legend>{t('transcript.viewLabel')}</legend>
        {TRANSCRIPT_VIEWS.map((choice) => (
          <label key={choice}>
            <input type="radio" name="transcript-view" checked={view === choice} onChange={() => setView(choice)} />
            {t(VIEW_LABELS[choice])}
          </label>
        ))}
      </fieldset>
      {offerEnable ? (
        <button type="button" disabled={actions.working} onClick={() => void actions.setEnabled(true)}>
          {t('viewer.enableTranslation')}
        </button>
      ) : null}
      <SyncControl mediaId={mediaId} offsetMs={offsetMs} />
      <TranscriptExportMenu mediaId={mediaId} langs={languages} offsetMs={offsetMs} blockReason={exportBlockReason} />
      <OwnSubtitleMenu mediaId={mediaId} targets={targets} />
      {failed ? (
        <button type="button" onClick={onRetry}>
          {t('common.retry')}
        </button>
      ) : canMake ? (
        <MakeSubtitlesButton mediaId={mediaId} workId={workId} preparing={false} />
      ) : null}
      {status && !packInstalled ? <PackCard compact /> : null}
      {actions.error ? <p role="alert">{t('common.operationFailed')}</p> : null}
    </div>
  );
}
