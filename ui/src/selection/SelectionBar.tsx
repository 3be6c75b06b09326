// The toolbar over the picked works: the count, quick picks among the
// visible works, and the bulk actions (make subtitles, store lookup,
// shelves, tags, favourites, removal) with a spinner while one runs.
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import type { MouseEvent } from 'react';
import { useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { contextMenuState, type MenuItem } from '../menu';
import { queryFamilies } from '../queryKeys';
import { shelfPutMenu } from '../shelves';
import { pickStore, usePickStore, viewStore } from '../stores';
import { Spinner, StoreSelectionButton } from '../storeFetch';
import type { SubtitleQueue } from '../subtitles';
import { useBulkAction, type BulkAction } from './useBulkAction';

// Whether any cached subtitle queue says it is paused.
function queuePaused(client: QueryClient): boolean {
  return client
    .getQueriesData<SubtitleQueue>({ queryKey: queryFamilies.subtitleQueue })
    .some(([, queue]) => queue?.paused === true);
}

// Moves the works to the front of the subtitle queue and resumes it; the
// picks are cleared.
export const makeSubtitles =
  (client: QueryClient): BulkAction =>
  async (ids) => {
    const paused = queuePaused(client);
    await coreApi.prepareSubtitles({ work_ids: ids, front: true });
    await coreApi.setSubtitlesPaused(false);
    return {
      note: { text: { key: paused ? 'select.doneMakeResumed' : 'select.doneMake', params: { count: ids.length } }, failed: [] },
      ids: [],
    };
  };

export const setFavorite =
  (favorite: boolean): BulkAction =>
  async (ids) => {
    await coreApi.setWorksFavorite(ids, favorite);
    return { note: { text: { key: favorite ? 'select.doneFavorite' : 'select.doneUnfavorite' }, failed: [] } };
  };

// Picks among the visible works: all, those without subtitles, or the
// inverse (picks outside the view are kept).
export function quickPick(which: 'all' | 'noSubtitles' | 'invert'): void {
  const picks = pickStore.getState();
  const visible = picks.visible;
  if (which === 'all') picks.add(visible.map((work) => work.id));
  else if (which === 'noSubtitles') picks.add(picks.unsubtitledVisible(visible));
  else
    picks.set(
      picks.invertPicks(
        picks.ids,
        visible.map((work) => work.id),
      ),
    );
}

export function SelectionBar() {
  const { t, locale } = useI18n();
  const client = useQueryClient();
  const count = usePickStore((state) => state.ids.length);
  const mode = usePickStore((state) => state.mode);
  const visibleCount = usePickStore((state) => state.visible.length);
  const { busy, run } = useBulkAction();
  const idle = count > 0 && !busy;

  const openMenu = (event: MouseEvent<HTMLElement>, items: MenuItem[]) =>
    contextMenuState.getState().openAt(event.currentTarget, items);
  const ids = () => [...pickStore.getState().ids];
  const favoriteItems = (): MenuItem[] => [
    { id: 'favorite-add', label: t('select.favoriteAdd'), onSelect: () => void run(setFavorite(true)) },
    { id: 'favorite-remove', label: t('select.favoriteRemove'), onSelect: () => void run(setFavorite(false)) },
  ];
  const askTag = () => viewStore.getState().askTag(ids());
  const askHide = () => viewStore.getState().askHide(ids());

  return (
    <div className="selection-bar" role="toolbar" aria-label={t('select.count', { count })}>
      <span className="selection-count">
        {t('select.count', { count })}
        {!mode && count > 0 ? ` · ${t('select.modeOff')}` : ''}
      </span>
      <button
        type="button"
        disabled={visibleCount === 0}
        onClick={(event) =>
          openMenu(event, [
            { id: 'all', label: t('select.all'), onSelect: () => quickPick('all') },
            { id: 'no-subtitles', label: t('select.noSubtitles'), onSelect: () => quickPick('noSubtitles') },
            { id: 'invert', label: t('select.invert'), onSelect: () => quickPick('invert') },
          ])
        }
      >
        {t('select.quick')}
      </button>
      {busy ? <Spinner /> : null}
      <button type="button" disabled={!idle} onClick={() => void run(makeSubtitles(client))}>
        {t('select.make')}
      </button>
      <StoreSelectionButton />
      <button
        type="button"
        disabled={!idle}
        onClick={(event) => {
          const anchor = event.currentTarget;
          void shelfPutMenu(client, locale, ids(), viewStore.getState().shelfId).then((items) =>
            contextMenuState.getState().openAt(anchor, items),
          );
        }}
      >
        {t('shelf.moveTo')}
      </button>
      <button type="button" disabled={!idle} onClick={askTag}>
        {t('sel.tag')}
      </button>
      <button type="button" disabled={!idle} onClick={(event) => openMenu(event, favoriteItems())}>
        {t('select.favorite')}
      </button>
      <button type="button" disabled={!idle} onClick={askHide}>
        {t('select.hide')}
      </button>
      <button
        type="button"
        disabled={!idle}
        onClick={(event) =>
          openMenu(event, [
            { id: 'tag', label: t('sel.tag'), onSelect: askTag },
            { id: 'favorite', label: t('select.favorite'), children: favoriteItems() },
            { id: 'hide', label: t('select.hide'), danger: true, onSelect: askHide },
          ])
        }
      >
        {t('select.more')}
      </button>
      <button
        type="button"
        title={t('select.endHint')}
        onClick={() => {
          pickStore.getState().setMode(false);
          pickStore.getState().clear();
        }}
      >
        {t('select.end')}
      </button>
    </div>
  );
}
