// The open subtitle menu: the queue's head, its rows (moved by buttons,
// keys or dragging; removed with a short undo), the rest of the library,
// the add-all and clear questions, the speed, the pack row and errors.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { viewStore } from '../stores';
import { useSubtitleQueue, useSubtitleSummary } from './queries';
import {
  arrangeRows,
  COLLAPSED_ROWS,
  EXPANDED_ROWS,
  movedOrder,
  queueCount,
  queueRows,
  restText,
  type QueueRow,
} from './queue';
import {
  moveToFront,
  refreshQueueFamilies,
  removedRow,
  removeRow,
  reorderQueue,
  undoRemove,
  useQueueChanges,
  type RemovedRow,
} from './queueChanges';
import { QueueRowView, type RowControl } from './QueueRowView';
import { SpeechPackWait } from './SpeechPackWait';
import { SubtitleSpeed } from './SubtitleSpeed';
import { useQueueDrag } from './useQueueDrag';
import { cachedWorkCover } from './workCover';

export const UNDO_MS = 5_000;

export function QueuePanel({ onClose, packRow }: { onClose(): void; packRow: ReactNode }) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const [expanded, setExpanded] = useState(false);
  const [filter, setFilter] = useState('');
  const [undo, setUndo] = useState<RemovedRow | null>(null);
  const [asking, setAsking] = useState<'addAll' | 'clear' | null>(null);
  const [acting, setActing] = useState(false);
  const [actionError, setActionError] = useState<MessageValue>(null);
  const actingRef = useRef(false);
  const listRef = useRef<HTMLOListElement>(null);
  const refocus = useRef<{ key: string; control: RowControl } | null>(null);
  const changeError = useQueueChanges((state) => state.error);
  const order = useQueueChanges((state) => state.order);

  const collapsed = useSubtitleQueue(COLLAPSED_ROWS, true);
  const full = useSubtitleQueue(EXPANDED_ROWS, true, expanded);
  const library = useSubtitleSummary({});
  const queue = (expanded ? full.data : undefined) ?? collapsed.data;

  // The undo offer lasts five seconds.
  useEffect(() => {
    if (!undo) return;
    const timer = setTimeout(() => setUndo(null), UNDO_MS);
    return () => clearTimeout(timer);
  }, [undo]);

  // After a move, the focus goes back to the same control of the same row.
  useLayoutEffect(() => {
    const wanted = refocus.current;
    if (!wanted || !listRef.current) return;
    refocus.current = null;
    const element = listRef.current.querySelector<HTMLElement>(
      `[data-row-key="${wanted.key}"] [data-control="${wanted.control}"]`,
    );
    if (element && document.activeElement !== element) element.focus();
  });

  const count = queueCount(queue);
  const next = queue?.next ?? [];
  const allRows = queue ? queueRows(queue, expanded ? next : next.slice(0, COLLAPSED_ROWS)) : [];
  const movableKeys = allRows.filter((row) => row.movable).map((row) => row.key);
  const filtering = expanded && filter.trim() !== '';
  // Every waiting row's key with the movable ones in `movable` order.
  const shownOrder = (movable: readonly string[]) =>
    arrangeRows(allRows, movable)
      .filter((row) => !row.leading)
      .map((row) => row.key);

  const commitDrag = (order: string[]) => void reorderQueue(client, shownOrder(order), order);
  const { drag, startDrag } = useQueueDrag(listRef, movableKeys, !filtering, commitDrag);

  const needle = filter.trim().toLowerCase();
  const arranged = drag ? arrangeRows(allRows, drag.order) : allRows;
  const rows = filtering
    ? arranged.filter(
        (row) => row.title.toLowerCase().includes(needle) || (row.rj_code ?? '').toLowerCase().includes(needle),
      )
    : arranged;

  const move = (row: QueueRow, delta: number, control: RowControl) => {
    const moved = movedOrder(movableKeys, row.key, delta);
    if (!moved) return;
    refocus.current = { key: row.key, control };
    void reorderQueue(client, shownOrder(moved), moved);
  };

  const front = (row: QueueRow) => {
    if (row.work_id === null) return;
    const moved = row.movable ? [row.key, ...movableKeys.filter((key) => key !== row.key)] : null;
    void moveToFront(client, moved ? shownOrder(moved) : null, row.work_id);
  };

  const remove = (row: QueueRow) => {
    const index = next.findIndex((work) => row.waiting === work);
    setUndo(removedRow(row, index >= 0 ? index : next.length, order));
    void removeRow(client, row);
  };

  const restore = () => {
    if (!undo) return;
    const removed = undo;
    setUndo(null);
    void undoRemove(client, removed);
  };

  const open = (row: QueueRow) => {
    onClose();
    const view = viewStore.getState();
    if (row.work_id === null) {
      view.openViewer(row.media_id);
      return;
    }
    view.openWork(row.work_id, row.cover_id ?? cachedWorkCover(client, row.work_id), row.title);
    view.selectWorkTrack(row.live[0]?.media_id ?? row.media_id);
  };

  // The menu's own actions: one at a time, the undo offer hidden, the
  // queue and its neighbours reloaded afterwards.
  const act = async (action: () => Promise<unknown>) => {
    if (actingRef.current) return;
    actingRef.current = true;
    setActing(true);
    setUndo(null);
    setAsking(null);
    setActionError(null);
    try {
      await action();
    } catch (failure) {
      setActionError(errorText(failure));
    }
    await refreshQueueFamilies(client);
    actingRef.current = false;
    setActing(false);
  };


  const rest = queue ? restText(queue) : null;
  const totals = library.data;
  const error = actionError ?? changeError;

  return (
    <div className="queue-panel">
      <div className="queue-head">
        <strong>{t('queue.title')}</strong>
        <span className="queue-count">{t('queue.count', { count })}</span>
        {count > 0 ? (
          <>
            <span className="queue-state">{t(queue?.paused ? 'queue.pausedShort' : 'subtitles.badgePreparing')}</span>
            <button
              type="button"
              disabled={acting}
              onClick={() => void act(() => coreApi.setSubtitlesPaused(!queue?.paused))}
            >
              {t(queue?.paused ? 'queue.start' : 'queue.pause')}
            </button>
          </>
        ) : null}
      </div>
      {totals && totals.wanted > 0 ? (
        <p className="queue-totals">{t('queue.trackTotals', { ready: totals.ready, wanted: totals.wanted })}</p>
      ) : null}
      {count === 0 ? <p className="queue-empty">{t('queue.empty')}</p> : null}
      {count > 0 && queue?.waiting_for === 'speech_pack' ? <SpeechPackWait /> : null}
      {expanded ? (
        <input
          type="search"
          className="queue-filter"
          placeholder={t('queue.filter')}
          aria-label={t('queue.filter')}
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
      ) : null}
      <ol className="queue-list" ref={listRef}>
        {rows.map((row) => {
          const at = movableKeys.indexOf(row.key);
          return (
            <QueueRowView
              key={row.key}
              row={row}
              coverId={row.work_id !== null ? (row.cover_id ?? cachedWorkCover(client, row.work_id)) : null}
              dragging={drag?.key === row.key}
              showHandle={row.movable && !filtering}
              canUp={at > 0}
              canDown={at >= 0 && at < movableKeys.length - 1}
              canFront={row.movable ? at > 0 : !row.playing}
              disabled={acting}
              onOpen={open}
              onMove={move}
              onFront={front}
              onRemove={remove}
              onDragStart={startDrag}
            />
          );
        })}
      </ol>
      {filtering && rows.length === 0 ? <p className="queue-empty">{t('queue.noMatch')}</p> : null}
      {(queue?.waiting_works ?? 0) > COLLAPSED_ROWS ? (
        <button
          type="button"
          className="link-button"
          onClick={() => {
            setExpanded(!expanded);
            setFilter('');
          }}
        >
          {expanded ? t('queue.showLess') : t('queue.showAll', { count: queue?.waiting_works ?? 0 })}
        </button>
      ) : null}
      {rest ? (
        <div className="queue-rest">
          <span aria-hidden="true">…</span>
          <span>{t(rest.key, rest.params)}</span>
          <button
            type="button"
            disabled={acting}
            onClick={() => void act(() => coreApi.cancelPrepare({ library: true }))}
          >
            {t('queue.restRemove')}
          </button>
        </div>
      ) : null}
      {undo ? (
        <div className="queue-undo" role="status">
          <span>{t('queue.removed', { title: undo.title })}</span>
          <button type="button" onClick={restore}>
            {t('queue.undo')}
          </button>
        </div>
      ) : null}
      <div className="queue-actions">
        {asking ? (
          <div className="queue-ask" role="group">
            <span>{t(asking === 'addAll' ? 'queue.addAllAsk' : 'queue.clearAsk')}</span>
            <button
              type="button"
              disabled={acting}
              onClick={() =>
                void act(() => (asking === 'addAll' ? coreApi.prepareSubtitles({}) : coreApi.cancelPrepare({})))
              }
            >
              {t(asking === 'addAll' ? 'queue.addAllYes' : 'queue.clearYes')}
            </button>
            <button type="button" onClick={() => setAsking(null)}>
              {t('queue.cancelAsk')}
            </button>
          </div>
        ) : (
          <>
            <button type="button" disabled={acting} onClick={() => setAsking('addAll')}>
              {t('queue.addAll')}
            </button>
            <button type="button" disabled={acting || count === 0} onClick={() => setAsking('clear')}>
              {t('queue.clear')}
            </button>
          </>
        )}
      </div>
      <SubtitleSpeed />
      {packRow}
      {error ? <p className="queue-error pack-error">{msg(error)}</p> : null}
    </div>
  );
}
