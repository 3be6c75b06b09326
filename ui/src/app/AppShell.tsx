// The root of the interface: builds the list filter from the view store,
// chooses the main view, keeps the lists fresh while the backend scans,
// follows drops onto the window and mounts the panels that exist once.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { LibraryHeader } from '../header';
import { errorText, useI18n, type MessageValue } from '../i18n';
import { coreApi } from '../ipc/api';
import { MediaGrid, WorksGrid, worksListFilter, worksPagesQuery, type OpenPosition } from '../library';
import { ContextMenu } from '../menu';
import { OwnSubtitleDropToast } from '../ownSubtitles';
import { useParseDialogState } from '../parse';
import { queryKeys } from '../queryKeys';
import { LineHitsList, useLineSearch } from '../search';
import { SelectionBar, SelectionNote } from '../selection';
import { ShelfDeleteDialog } from '../shelves';
import { EmptyState, Sidebar } from '../sidebar';
import { StoreFetchHost } from '../storeFetch';
import { usePickStore, useViewStore, viewStore } from '../stores';
import { installPacksListener } from '../translation';
import { Banners } from './Banners';
import {
  LaterClassIndex,
  LaterDuplicatesView,
  LaterFilenameParseHost,
  LaterFillPage,
  LaterHideDialog,
  LaterMediaViewer,
  LaterSearchPage,
  LaterSettingsDialog,
  LaterStudioPage,
  LaterTagDialog,
  LaterWorkInfoDialog,
  OnceOpened,
  usePreloadWhenSettled,
} from './laterViews';
import {
  buildListFilter,
  dropTargetRoot,
  filesForced,
  hitMediaIds,
  isFilterEmpty,
  scanTouchesScope,
  scopeRootIds,
  showsShelves,
  startsOnWorksGrid,
} from './listFilter';
import { shellRootsQuery } from './startLists';
import { useGenerationFollow, useLibraryProgress, useSettling } from './useScanFollow';
import { useWindowDrops } from './useWindowDrops';
import './shell.css';

export const SEARCH_DEBOUNCE_MS = 180;
export const SNAPSHOT_POLL_MS = 3000;

// The ids a chooser answered (root ids), in order.
function chosenIds(answer: unknown): number[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter((id): id is number => typeof id === 'number' && Number.isInteger(id));
}

export function AppShell() {
  const { t } = useI18n();
  const client = useQueryClient();
  const view = useViewStore(
    useShallow((s) => ({
      searchScope: s.searchScope,
      subtitleReady: s.subtitleReady,
      rootId: s.rootId,
      kind: s.kind,
      tagId: s.tagId,
      favorite: s.favorite,
      duplicates: s.duplicates,
      personId: s.personId,
      personRole: s.personRole,
      circleId: s.circleId,
      missing: s.missing,
      workType: s.workType,
      workSort: s.workSort,
      query: s.query,
      adding: s.adding,
      searchOpen: s.searchOpen,
      toolPage: s.toolPage,
      classIndex: s.classIndex,
      viewMode: s.viewMode,
      shelfId: s.shelfId,
    })),
  );
  // The panels closed at start: each is mounted from its first opening on.
  const panels = useViewStore(
    useShallow((s) => ({
      settings: s.settingsOpen,
      viewer: s.viewerOpen,
      info: s.infoWorkId !== null,
      hide: s.hideAsk !== null,
      tag: s.tagAsk !== null,
    })),
  );
  const parseOpen = useParseDialogState((s) => s.root !== null);
  const picksShown = usePickStore((s) => s.mode || s.ids.length > 0);

  // Transient state.
  const [debounced, setDebounced] = useState(view.query);
  const [busy, setBusy] = useState(false);
  const [shellError, setShellError] = useState<MessageValue>(null);
  const [total, setTotal] = useState(0);
  const [dismissedNotice, setDismissedNotice] = useState<string | null>(null);
  const [dismissedScanError, setDismissedScanError] = useState<string | null>(null);
  const [navigate, setNavigate] = useState<OpenPosition | null>(null);

  useEffect(() => {
    const timer = setTimeout(() => setDebounced(view.query), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [view.query]);

  const roots = useQuery(shellRootsQuery());
  const scan = useQuery({
    queryKey: queryKeys.scan(),
    queryFn: () => coreApi.scanSnapshot(),
    refetchInterval: SNAPSHOT_POLL_MS,
    retry: 1,
  });
  const snapshot = scan.data ?? null;
  const rootList = useMemo(() => roots.data ?? [], [roots.data]);

  const lines = view.searchScope === 'lines';
  const lineText = debounced.trim();
  const lineSearch = useLineSearch(lineText, lines);
  const lineIds = lineSearch.data && !lineSearch.isPlaceholderData ? hitMediaIds(lineSearch.data) : null;
  const lineKey = lineIds ? lineIds.join(',') : null;
  const filter = useMemo(
    () => buildListFilter(view, debounced, lineIds),
    // The ids by value: a refetch with the same hits keeps the filter.
    [
      view.searchScope, view.subtitleReady, view.rootId, view.kind, view.tagId, view.favorite, view.duplicates,
      view.personId, view.personRole, view.circleId, view.missing, view.workType, view.workSort, debounced, lineKey,
    ],
  );

  const libraryEmpty = roots.isSuccess && rootList.length === 0;
  const filterEmpty = isFilterEmpty(filter);
  const scope = scopeRootIds(rootList, view.rootId);
  const shelvesOn = showsShelves(view, filter);
  const settling = useSettling(snapshot);
  const forming = filterEmpty && (!!snapshot?.intake || scanTouchesScope(snapshot, scope) || settling);
  const dropTarget = dropTargetRoot(rootList, view.rootId, view.adding);
  const forced = filesForced(view);

  // While the folders are read at start, the works grid's first page is
  // asked for beside them instead of after them: the grid then finds it
  // read or on its way (askStartLists asks for it before the first render).
  const gridShelf = shelvesOn ? view.shelfId : undefined;
  const worksFirst = roots.isPending && startsOnWorksGrid(view);
  useEffect(() => {
    if (worksFirst) void client.prefetchInfiniteQuery(worksPagesQuery(worksListFilter(filter, gridShelf)));
  }, [client, worksFirst, filter, gridShelf]);

  // Once the first screen's reads are answered, the closed views' chunks
  // are fetched so their first opening shows no delay.
  usePreloadWhenSettled(roots.isSuccess);

  useLibraryProgress();
  const drops = useWindowDrops(setShellError);
  const { newItems, showNewItems } = useGenerationFollow(snapshot?.generation, () => drops.setDragging(false));

  useEffect(() => {
    const state = viewStore.getState();
    state.setViewMode(forced ? 'files' : state.chosenView, false);
  }, [forced]);

  useEffect(() => {
    coreApi.setDropTarget(view.adding ? null : view.rootId).catch(() => {});
  }, [view.adding, view.rootId]);

  useEffect(() => installPacksListener(client), [client]);

  const onNavigateReady = useCallback((open: OpenPosition) => setNavigate(() => open), []);

  const choose = async (files: boolean) => {
    setBusy(true);
    setShellError(null);
    const adding = viewStore.getState().adding;
    try {
      const answer = files
        ? await coreApi.chooseFiles(t('empty.chooseFiles'))
        : await coreApi.chooseRoots(t('shell.chooseMediaFolders'));
      await Promise.all([
        client.invalidateQueries({ queryKey: queryKeys.roots() }),
        client.invalidateQueries({ queryKey: queryKeys.scan() }),
      ]);
      const ids = chosenIds(answer);
      if (adding && ids.length > 0) viewStore.getState().selectCollection({ rootId: ids[0] });
    } catch (failure) {
      setShellError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const stopDragging = () => drops.setDragging(false);

  let content: ReactNode;
  if (libraryEmpty || view.adding) {
    content = (
      <EmptyState
        busy={busy}
        onChoose={() => void choose(false)}
        onChooseFiles={() => void choose(true)}
        onCancel={view.adding && !libraryEmpty ? () => viewStore.getState().selectCollection() : undefined}
      />
    );
  } else if (roots.isPending) {
    content = <p className="shell-opening">{t('shell.openingLibrary')}</p>;
  } else if (view.classIndex !== null) {
    content = <LaterClassIndex.View kind={view.classIndex} onTotal={setTotal} />;
  } else if (view.viewMode === 'work') {
    content = (
      <WorksGrid filter={filter} onTotal={setTotal} forming={forming} shelf={shelvesOn ? view.shelfId : undefined} />
    );
  } else if (view.duplicates) {
    content = <LaterDuplicatesView.View filter={filter} onTotal={setTotal} />;
  } else {
    content = <MediaGrid filter={filter} onTotal={setTotal} onNavigateReady={onNavigateReady} forming={forming} />;
  }

  let main: ReactNode;
  if (view.searchOpen) main = <LaterSearchPage.View />;
  else if (view.toolPage !== null) main = view.toolPage === 'fill' ? <LaterFillPage.View /> : <LaterStudioPage.View />;
  else {
    const libraryShown = !libraryEmpty && !view.adding;
    main = (
      <>
        <LibraryHeader
          total={total}
          libraryEmpty={libraryEmpty}
          snapshot={snapshot}
          scopeRoots={scope ?? []}
          shelvesOn={shelvesOn}
          roots={rootList}
        />
        {libraryShown && view.classIndex === null && view.viewMode === 'work' && picksShown ? <SelectionBar /> : null}
        {!libraryEmpty ? <SelectionNote /> : null}
        {libraryShown && view.classIndex === null && lines && lineText !== '' ? <LineHitsList query={debounced} /> : null}
        <Banners
          libraryEmpty={libraryEmpty}
          snapshot={snapshot}
          shellError={shellError}
          rootsError={roots.error}
          dismissedNotice={dismissedNotice}
          onDismissNotice={setDismissedNotice}
          dismissedScanError={dismissedScanError}
          onDismissScanError={setDismissedScanError}
          onClearShellError={() => setShellError(null)}
        />
        {newItems ? (
          <button type="button" className="shell-new-items" onClick={showNewItems}>
            {t('shell.newItems')}
          </button>
        ) : null}
        <div className="shell-content">{content}</div>
        {drops.dragging ? (
          <div className="shell-drop-overlay" aria-live="polite">
            <p>{dropTarget ? t('shell.dropInto', { name: dropTarget.name }) : t('shell.dropNew')}</p>
          </div>
        ) : null}
      </>
    );
  }

  return (
    <div
      className={drops.dragging ? 'shell is-dragging' : 'shell'}
      onPointerDown={stopDragging}
      onKeyDown={stopDragging}
      onClick={stopDragging}
      onDragOver={(event) => event.preventDefault()}
      onDrop={(event) => {
        event.preventDefault();
        stopDragging();
      }}
      onDragEnd={stopDragging}
    >
      <aside className="sidebar">
        <Sidebar roots={rootList} />
      </aside>
      <main className="pane">{main}</main>
      <ContextMenu />
      <ShelfDeleteDialog />
      <OwnSubtitleDropToast />
      <OnceOpened open={panels.viewer}>
        <LaterMediaViewer.View filter={filter} navigate={navigate} total={total} />
      </OnceOpened>
      <OnceOpened open={panels.info}>
        <LaterWorkInfoDialog.View />
      </OnceOpened>
      <OnceOpened open={panels.hide}>
        <LaterHideDialog.View />
      </OnceOpened>
      <OnceOpened open={panels.tag}>
        <LaterTagDialog.View />
      </OnceOpened>
      <OnceOpened open={parseOpen}>
        <LaterFilenameParseHost.View roots={rootList} />
      </OnceOpened>
      <OnceOpened open={panels.settings}>
        <LaterSettingsDialog.View />
      </OnceOpened>
      <StoreFetchHost libraryEmpty={libraryEmpty} />
    </div>
  );
}
