// The subtitle tools of both players: the captions switch, the line-list
// toggle and the subtitle settings pop-over of the current item.
import { useState } from 'react';
import { useI18n, type MessageValue } from '../i18n';
import { SubtitleSettingsPopover, useCaptionsOn } from '../transcript';
import type { TranslationStatus } from '../translation';

export interface SubtitleToolsProps {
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
  drawerOpen: boolean;
  onToggleDrawer: () => void;
}

export function SubtitleTools(props: SubtitleToolsProps) {
  const { mediaId, drawerOpen, onToggleDrawer, ...settings } = props;
  const { t } = useI18n();
  const [captionsOn, flipCaptions] = useCaptionsOn();
  // The pop-over belongs to the item it was opened for.
  const [settingsFor, setSettingsFor] = useState<number | null>(null);
  const settingsOpen = settingsFor === mediaId;

  return (
    <div className="subtitle-tools" role="group" aria-label={t('captions.tools')}>
      <button
        type="button"
        aria-pressed={captionsOn}
        aria-label={t(captionsOn ? 'captions.hide' : 'captions.show')}
        onClick={flipCaptions}
      >
        CC
      </button>
      <button type="button" aria-pressed={drawerOpen} aria-label={t('transcript.list')} onClick={onToggleDrawer}>
        ☰
      </button>
      <div className="subtitle-settings-anchor">
        <button
          type="button"
          aria-expanded={settingsOpen}
          aria-label={t('viewer.subtitleSettings')}
          onClick={() => setSettingsFor(settingsOpen ? null : mediaId)}
        >
          ⚙
        </button>
        {settingsOpen ? <SubtitleSettingsPopover mediaId={mediaId} {...settings} /> : null}
      </div>
    </div>
  );
}
