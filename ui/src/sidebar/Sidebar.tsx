// The window's left column: wordmark, library views, shelves, the library
// roots with their menus, the file-kind views and the footer.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useI18n, type MessageKey } from '../i18n';
import { PRODUCT_TITLE } from '../product';
import { coreApi } from '../ipc/api';
import { queryKeys } from '../queryKeys';
import { followRescan, groupRoots, rescanRoots, rootOpsState, useRootOpsState, type LibraryRoot } from '../roots';
import { SidebarShelves } from '../shelves';
import { COLLECTION_RESET, showsLibraryList, useViewStore, viewStore, type CollectionFilter, type ViewState } from '../stores';
import { AddFolderIcon, RescanIcon } from './icons';
import { RootRow } from './RootRow';
import './sidebar.css';

// True while nothing narrows the library: no filter, shelf, page, class
// index or search, and the add-folder mode off.
export function showsWholeLibrary(state: CollectionFilter): boolean {
  return (Object.keys(COLLECTION_RESET) as (keyof CollectionFilter)[]).every(
    (field) => state[field] === COLLECTION_RESET[field],
  );
}

interface NavEntry {
  key: MessageKey;
  fields: Partial<CollectionFilter>;
  active: (state: ViewState) => boolean;
}

const LIBRARY_FILTERS: NavEntry[] = [
  { key: 'nav.subtitled', fields: { subtitleReady: true }, active: (state) => state.subtitleReady },
  { key: 'nav.favorites', fields: { favorite: true }, active: (state) => state.favorite },
];

const FILE_FILTERS: NavEntry[] = [
  { key: 'nav.audio', fields: { kind: 'audio' }, active: (state) => state.kind === 'audio' },
  { key: 'nav.videos', fields: { kind: 'video' }, active: (state) => state.kind === 'video' },
  { key: 'nav.images', fields: { kind: 'image' }, active: (state) => state.kind === 'image' },
  { key: 'nav.duplicates', fields: { duplicates: true }, active: (state) => state.duplicates },
];

function NavButton({ label, active, onClick }: { label: string; active: boolean; onClick: () => void }) {
  return (
    <button type="button" className={`side-nav${active ? ' is-current' : ''}`} aria-current={active ? 'page' : undefined} onClick={onClick}>
      {label}
    </button>
  );
}

function FilterButton({ entry }: { entry: NavEntry }) {
  const { t } = useI18n();
  const active = useViewStore((state) => showsLibraryList(state) && entry.active(state));
  return <NavButton label={t(entry.key)} active={active} onClick={() => viewStore.getState().selectCollection(entry.fields)} />;
}

// Says that a rescan started and, once the scan snapshot (polled by the
// shell) shows it over, that it ended.
function RescanNote() {
  const { t } = useI18n();
  const rescan = useRootOpsState((state) => state.rescan);
  const scan = useQuery({ queryKey: queryKeys.scan(), queryFn: () => coreApi.scanSnapshot(), enabled: false });
  useEffect(() => {
    const next = followRescan(rootOpsState.getState().rescan, scan.data, scan.dataUpdatedAt);
    if (next !== rootOpsState.getState().rescan) rootOpsState.setState({ rescan: next });
  }, [scan.data, scan.dataUpdatedAt, rescan]);
  if (!rescan) return null;
  return (
    <p role="status" className="side-note">
      {t(rescan.phase === 'done' ? 'sidebar.rescanDone' : 'sidebar.rescanStarted')}
    </p>
  );
}

export function Sidebar({ roots }: { roots: readonly LibraryRoot[] }) {
  const { t, msg } = useI18n();
  const client = useQueryClient();
  const wholeLibrary = useViewStore(showsWholeLibrary);
  const searchOpen = useViewStore((state) => state.searchOpen);
  const adding = useViewStore((state) => state.adding);
  const studioOpen = useViewStore((state) => state.toolPage === 'studio');
  const running = useRootOpsState((state) => state.running);
  const [asking, setAsking] = useState<{ id: number; at: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const view = viewStore.getState;

  return (
    <nav className="side" aria-label={t('sidebar.label')}>
      <h1 className="wordmark app-title">
        {PRODUCT_TITLE}
        <span className="brand-dot" aria-hidden="true" />
      </h1>
      <div className="sidebar-scroll">
        <section className="side-section" aria-label={t('nav.sectionLibrary')}>
          <h2>{t('nav.sectionLibrary')}</h2>
          <NavButton label={t('nav.all')} active={wholeLibrary} onClick={() => view().selectCollection()} />
          <NavButton label={t('nav.search')} active={searchOpen} onClick={() => view().openSearch()} />
          {LIBRARY_FILTERS.map((entry) => (
            <FilterButton key={entry.key} entry={entry} />
          ))}
        </section>
        <SidebarShelves />
        <section className="side-section side-folders" aria-label={t('sidebar.folders')}>
          <div className="side-folders-head">
            <h2>{t('sidebar.folders')}</h2>
            <button
              type="button"
              className="side-rescan"
              disabled={roots.length === 0 || running}
              onClick={() => void rescanRoots(client, roots)}
            >
              <RescanIcon spinning={running} />
              {t('sidebar.rescan')}
            </button>
            <button
              type="button"
              className="side-add"
              aria-label={t('shell.newFolder')}
              aria-pressed={adding}
              onClick={() => view().startAdding()}
            >
              <AddFolderIcon />
              {t('sidebar.add')}
            </button>
          </div>
          {groupRoots(roots).map(({ root, children }) => (
            <div key={root.id} className="root-group">
              <RootRow root={root} childRoots={children} isChild={false} asking={asking} onAsk={setAsking} onError={setError} />
              {children.map((child) => (
                <RootRow key={child.id} root={child} childRoots={[]} isChild asking={asking} onAsk={setAsking} onError={setError} />
              ))}
            </div>
          ))}
        </section>
        <RescanNote />
        {error ? (
          <p role="alert" className="side-error">
            {msg(error)}
          </p>
        ) : null}
        {roots.length > 0 ? (
          <section className="side-section" aria-label={t('nav.sectionFiles')}>
            <h2>{t('nav.sectionFiles')}</h2>
            {FILE_FILTERS.map((entry) => (
              <FilterButton key={entry.key} entry={entry} />
            ))}
          </section>
        ) : null}
      </div>
      <footer className="side-footer">
        <button type="button" className="side-settings" onClick={() => view().openSettings('general')}>
          {t('tools.button')}
        </button>
        <NavButton
          label={t('side.studio')}
          active={studioOpen}
          onClick={() => (studioOpen ? view().openToolPage(null) : view().openStudio())}
        />
        <p className="side-local">
          <span className="status-dot" aria-hidden="true" />
          {t('sidebar.local')}
        </p>
      </footer>
    </nav>
  );
}
