// The searchable list of an item's lines beside the player. It follows the
// playing line until the user scrolls, and a click on a line seeks there.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import type { MediaElementHolder } from '../playback';
import { queryKeys } from '../queryKeys';
import { formatClock } from '../text';
import { CaptionLine } from './CaptionLine';
import { useCaptionClock } from './captionClock';
import { transcriptText } from './copyText';
import { useSubtitleFilesBeside } from './subtitleFiles';
import type { TranscriptSentence } from './timeline';
import { useCaptionTargets } from './useCaptionTargets';
import { Icon } from '../icons';

export const FOLLOW_TOP = 0.15;
export const FOLLOW_BOTTOM = 0.7;
export const FOLLOW_TARGET = 0.3;
export const COPIED_MS = 2_000;
const UNFOLLOW_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End']);

// How far to scroll so the row's top sits at 30 % of the list, or null when
// the row already lies between 15 % and 70 %.
export function followScrollTop(rowTop: number, rowHeight: number, scrollTop: number, height: number): number | null {
  const top = rowTop - scrollTop;
  if (top >= height * FOLLOW_TOP && top + rowHeight <= height * FOLLOW_BOTTOM) return null;
  return Math.max(0, rowTop - height * FOLLOW_TARGET);
}

export interface TranscriptDrawerProps {
  mediaId: number;
  holder: MediaElementHolder;
  sentences: readonly TranscriptSentence[];
  offsetMs: number;
  onClose: () => void;
}

export function TranscriptDrawer({ mediaId, holder, sentences, offsetMs, onClose }: TranscriptDrawerProps) {
  const { t } = useI18n();
  const { targets, view } = useCaptionTargets(mediaId);
  const { followIndex } = useCaptionClock(holder, sentences, offsetMs);
  const [text, setText] = useState('');
  const [cursors, setCursors] = useState<unknown[]>([null]);
  const [following, setFollowing] = useState(true);
  const [copied, setCopied] = useState(false);
  const list = useRef<HTMLOListElement>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    setText('');
    setCursors([null]);
    setFollowing(true);
  }, [mediaId]);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const searching = text.trim() !== '';
  const cursor = cursors[cursors.length - 1];
  const key = targets.join('+');
  const search = useQuery({
    queryKey: queryKeys.transcript(mediaId, 'drawer', text, cursor, key),
    queryFn: () => coreApi.transcript(mediaId, cursor, text, [...targets]),
    enabled: searching,
    gcTime: 0,
    placeholderData: keepPreviousData,
  });
  const filesBeside = useSubtitleFilesBeside(mediaId, !searching && sentences.length === 0);
  const rows: readonly TranscriptSentence[] = searching ? (search.data?.items ?? []) : sentences;
  const nextCursor = searching ? (search.data?.next_cursor ?? null) : null;
  const followedId = followIndex >= 0 ? sentences[followIndex]?.id : undefined;

  useLayoutEffect(() => {
    const box = list.current;
    if (!following || !box || followedId === undefined) return;
    const row = box.querySelector<HTMLElement>(`[data-sentence="${followedId}"]`);
    if (!row) return;
    const top = followScrollTop(row.offsetTop, row.offsetHeight, box.scrollTop, box.clientHeight);
    if (top !== null && typeof box.scrollTo === 'function') box.scrollTo({ top, behavior: 'smooth' });
  }, [following, followedId, rows]);

  const seek = (sentence: TranscriptSentence) => {
    const element = holder.current;
    if (element) element.currentTime = sentence.start_ms / 1000;
    setFollowing(true);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (UNFOLLOW_KEYS.has(event.key)) setFollowing(false);
  };

  const copyAll = () => {
    const done = () => {
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    };
    try {
      navigator.clipboard.writeText(transcriptText(sentences, targets, view)).then(done, () => {});
    } catch {
      // no clipboard: nothing copied
    }
  };

  const emptyText = () => {
    if (searching && search.isError) return t('transcript.error');
    if (searching && search.isPending) return t('common.loading');
    if (searching) return t('transcript.noMatch');
    return filesBeside ? t('speech.filesFound') : t('transcript.empty');
  };

  return (
    <aside className="transcript-drawer" aria-label={t('transcript.section')}>
      <header>
        <h3>{t('transcript.section')}</h3>
        <button type="button" onClick={copyAll} disabled={sentences.length === 0}>
          {copied ? (
            <>
              <Icon name="check" />{' '}
            </>
          ) : null}
          {t('transcript.copyAll')}
        </button>
        <button type="button" aria-label={t('transcript.close')} onClick={onClose}>
          <Icon name="close" />
        </button>
      </header>
      <input
        type="search"
        value={text}
        aria-label={t('transcript.searchLabel')}
        placeholder={t('transcript.searchPlaceholder')}
        onChange={(event) => {
          setText(event.target.value);
          setCursors([null]);
        }}
      />
      {!following ? (
        <button type="button" className="transcript-follow" onClick={() => setFollowing(true)}>
          {t('transcript.follow')}
        </button>
      ) : null}
      {rows.length === 0 ? (
        <p className="transcript-empty">{emptyText()}</p>
      ) : (
        <ol
          ref={list}
          className="transcript-lines"
          tabIndex={0}
          onWheel={() => setFollowing(false)}
          onTouchMove={() => setFollowing(false)}
          onKeyDown={onKeyDown}
        >
          {rows.map((sentence) => (
            <li
              key={sentence.id}
              data-sentence={sentence.id}
              className={sentence.id === followedId ? 'current' : undefined}
            >
              <button type="button" className="transcript-row" onClick={() => seek(sentence)}>
                <span className="transcript-time">{formatClock(sentence.start_ms / 1000)}</span>
                <span className="transcript-text">
                  <CaptionLine source={sentence} targets={targets} view={view} />
                </span>
              </button>
            </li>
          ))}
        </ol>
      )}
      {searching && cursors.length > 1 ? (
        <button type="button" onClick={() => setCursors([null])}>
          {t('transcript.first')}
        </button>
      ) : null}
      {searching && nextCursor !== null ? (
        <button type="button" onClick={() => setCursors((previous) => [...previous, nextCursor])}>
          {t('transcript.more')}
        </button>
      ) : null}
    </aside>
  );
}
