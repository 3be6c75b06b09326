// The subtitle tools of both players: the captions switch, the line-list
// toggle and the subtitle settings pop-over of the current item, and the
// line list they open.
import { useState } from 'react';
import { useI18n } from '../i18n';
import type { MediaElementHolder } from '../playback';
import { SubtitleSettingsPopover, TranscriptDrawer, useCaptionsOn } from '../transcript';
import type { useItemSubtitles } from './useItemSubtitles';
import { Icon } from '../icons';

// Whether the line list is open; it belongs to the item it was opened for,
// so it closes when the item changes.
export interface LineList {
  open: boolean;
  toggle: () => void;
  close: () => void;
}

export function useLineList(mediaId: number): LineList {
  const [openFor, setOpenFor] = useState<number | null>(null);
  const open = openFor === mediaId;
  return { open, toggle: () => setOpenFor(open ? null : mediaId), close: () => setOpenFor(null) };
}

export interface SubtitleToolsProps {
  item: ReturnType<typeof useItemSubtitles>;
  mediaId: number;
  workId: number | null;
  offsetMs: number;
  canMake: boolean;
  lineList: LineList;
}

export function SubtitleTools({ item, mediaId, workId, offsetMs, canMake, lineList }: SubtitleToolsProps) {
  const { t } = useI18n();
  const [captionsOn, flipCaptions] = useCaptionsOn();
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
      <button type="button" aria-pressed={lineList.open} aria-label={t('transcript.list')} onClick={lineList.toggle}>
        <Icon name="lines" />
      </button>
      <div className="subtitle-settings-anchor">
        <button
          type="button"
          aria-expanded={settingsOpen}
          aria-label={t('viewer.subtitleSettings')}
          onClick={() => setSettingsFor(settingsOpen ? null : mediaId)}
        >
          <Icon name="settings" />
        </button>
        {settingsOpen ? (
          <SubtitleSettingsPopover
            mediaId={mediaId}
            workId={workId}
            offsetMs={offsetMs}
            // Exports carry the translations only while the view shows them.
            languages={item.view === 'source' ? [] : item.targets}
            exportBlockReason={item.sentences.length === 0 ? { key: 'viewer.exportNoLines' } : undefined}
            packInstalled={item.packInstalled}
            status={item.status}
            canMake={canMake}
            failed={item.failed}
            onRetry={() => void item.retry()}
          />
        ) : null}
      </div>
    </div>
  );
}

export interface LineListDrawerProps {
  lineList: LineList;
  item: ReturnType<typeof useItemSubtitles>;
  mediaId: number;
  holder: MediaElementHolder;
  offsetMs: number;
}

// The line list beside the player while it is open.
export function LineListDrawer({ lineList, item, mediaId, holder, offsetMs }: LineListDrawerProps) {
  if (!lineList.open) return null;
  return (
    <TranscriptDrawer mediaId={mediaId} holder={holder} sentences={item.sentences} offsetMs={offsetMs} onClose={lineList.close} />
  );
}
