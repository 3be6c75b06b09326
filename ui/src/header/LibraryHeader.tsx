// The top of the library pane: what it shows and how many, search with its
// scope, the actions, the class tabs with the activity line, and the
// chips of the active options.
import { useId } from 'react';
import { ClassTabs } from '../classes';
import { useI18n } from '../i18n';
import type { LibraryProgress } from '../ipc/events';
import type { LibraryRoot } from '../roots';
import { ShelfTrail } from '../shelves';
import { StoreFetchButton } from '../storeFetch';
import { pickStore, usePickStore, useViewStore, viewStore, type SearchScope } from '../stores';
import { SubtitleMenu, subtitleMenuStore } from '../subtitles';
import { ActivityStatus } from './ActivityStatus';
import { HeaderTranslateButton } from './HeaderTranslateButton';
import { LibraryOptions } from './LibraryOptions';
import { useLibraryOptions } from './optionState';
import { filterActive, headerCount, headerTitle, type TitlePiece } from './title';
import { TrayButton } from './TrayButton';
import { usePopover } from './usePopover';
import './header.css';
import { Icon } from '../icons';

export interface LibraryHeaderProps {
  // The total of the visible list.
  total: number;
  libraryEmpty: boolean;
  snapshot: LibraryProgress | null;
  scopeRoots: readonly number[];
  shelvesOn: boolean;
  roots: readonly LibraryRoot[];
}

// Turns selection mode on or off, in the works view.
export function toggleSelection(): void {
  const view = viewStore.getState();
  if (view.viewMode !== 'work') view.setViewMode('work');
  const picks = pickStore.getState();
  picks.setMode(!picks.mode);
}

function Title({ rootName, shelvesOn }: { rootName: string | null; shelvesOn: boolean }) {
  const { t } = useI18n();
  const state = useViewStore((s) => s);
  if (shelvesOn && state.shelfId !== null && !state.adding && state.classIndex === null)
    return <ShelfTrail id={state.shelfId} rootLabel={t('nav.all')} />;
  const text = (piece: TitlePiece) => ('key' in piece ? t(piece.key) : piece.plain);
  return <h2 className="header-title">{headerTitle(state, rootName).map(text).join('')}</h2>;
}

function Search({ disabled }: { disabled: boolean }) {
  const { t } = useI18n();
  const scopeId = useId();
  const query = useViewStore((state) => state.query);
  const scope = useViewStore((state) => state.searchScope);
  return (
    <div className="header-search" role="search">
      <input
        type="search"
        aria-label={t('shell.searchLabel')}
        placeholder={scope === 'lines' ? t('shell.contentSearchPlaceholder') : t('header.search')}
        value={query}
        disabled={disabled}
        onChange={(event) => viewStore.getState().setQuery(event.target.value)}
      />
      {query !== '' ? (
        <button type="button" className="header-clear-search" aria-label={t('shell.clearSearch')} disabled={disabled} onClick={() => viewStore.getState().setQuery('')}>
          <Icon name="close" />
        </button>
      ) : null}
      <label htmlFor={scopeId} className="visually-hidden">
        {t('shell.scopeLabel')}
      </label>
      <select
        id={scopeId}
        value={scope}
        disabled={disabled}
        onChange={(event) => viewStore.getState().setSearchScope(event.target.value as SearchScope)}
      >
        <option value="title">{t('shell.scopeTitle')}</option>
        <option value="lines">{t('shell.scopeLines')}</option>
      </select>
    </div>
  );
}

function MoreMenu({ libraryEmpty }: { libraryEmpty: boolean }) {
  const { t } = useI18n();
  const { open, setOpen, rootRef } = usePopover();
  const picks = usePickStore((state) => state.ids);
  const mode = usePickStore((state) => state.mode);
  const classOpen = useViewStore((state) => state.classIndex !== null);
  const run = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  return (
    <div className="header-popover header-more" ref={rootRef}>
      <button type="button" aria-expanded={open} aria-haspopup="true" onClick={() => setOpen(!open)}>
        {t('header.more')}
      </button>
      {open ? (
        <div className="header-popover-panel" role="group" aria-label={t('header.more')}>
          <StoreFetchButton workIds={picks} onStart={() => setOpen(false)} />
          <button type="button" aria-pressed={mode} disabled={libraryEmpty || classOpen} onClick={run(toggleSelection)}>
            {picks.length > 0 ? t('select.buttonCount', { count: picks.length }) : t('select.button')}
          </button>
          <button type="button" onClick={run(() => subtitleMenuStore.getState().setOpen(true))}>
            {t('header.queue')}
          </button>
          <button type="button" onClick={run(() => viewStore.getState().openStudio())}>
            {t('side.studio')}
          </button>
        </div>
      ) : null}
    </div>
  );
}

function OptionChips() {
  const { t } = useI18n();
  const options = useLibraryOptions();
  if (options.type === null && !options.allAges && options.sort === 'added') return null;
  const view = viewStore.getState;
  return (
    <div className="header-chips">
      {options.type !== null ? (
        <button type="button" className="chip" onClick={() => view().setWorkType(null)}>
          {t('opts.chipType', { label: options.type })} <Icon name="close" />
        </button>
      ) : null}
      {options.allAges ? (
        <button type="button" className="chip" disabled={options.saving} onClick={() => void options.setAllAges(false)}>
          {t('opts.chipAllAges')} <Icon name="close" />
        </button>
      ) : null}
      {options.sort !== 'added' ? (
        <button type="button" className="chip" onClick={() => view().setWorkSort('added')}>
          {t(`opts.sort.${options.sort}`)} <Icon name="close" />
        </button>
      ) : null}
      <button type="button" className="link-button" onClick={options.reset}>
        {t('shell.clearAll')}
      </button>
    </div>
  );
}

function Count({ total }: { total: number }) {
  const { t } = useI18n();
  const count = headerCount(useViewStore((s) => s), total);
  return (
    <span className="header-count">
      {t(count.key, { count: count.count })}
    </span>
  );
}

export function LibraryHeader({ total, libraryEmpty, snapshot, scopeRoots, shelvesOn, roots }: LibraryHeaderProps) {
  const { t } = useI18n();
  const adding = useViewStore((state) => state.adding);
  const classOpen = useViewStore((state) => state.classIndex !== null);
  const filtered = useViewStore(filterActive);
  const rootId = useViewStore((state) => state.rootId);
  const subtitledOnly = useViewStore((state) => state.subtitleReady);
  const rootName = roots.find((root) => root.id === rootId)?.name ?? null;

  return (
    <header className="library-header">
      <div className="header-row">
        <div className="header-heading">
          <Title rootName={rootName} shelvesOn={shelvesOn} />
          {filtered && !adding && !classOpen ? (
            <button type="button" className="link-button header-clear" onClick={() => viewStore.getState().selectCollection()}>
              {t('shell.clearFilter')}
            </button>
          ) : null}
          {/* The Add folder page lists no works: the count of the page before
              it would be of another list. */}
          {libraryEmpty || adding ? null : <Count total={total} />}
          {/* The Subtitled count is of works complete in every track, not of
              works with some subtitled track: say so beside it. */}
          {subtitledOnly && !libraryEmpty && !adding && !classOpen ? (
            <span className="header-count header-rule">{t('shell.subtitledRule')}</span>
          ) : null}
        </div>
        {adding || classOpen ? null : <Search disabled={libraryEmpty} />}
        {adding ? null : (
          <div className="header-actions">
            <HeaderTranslateButton libraryEmpty={libraryEmpty} />
            {classOpen ? null : <LibraryOptions />}
            <MoreMenu libraryEmpty={libraryEmpty} />
            <SubtitleMenu hideTrigger />
            <TrayButton />
          </div>
        )}
      </div>
      {libraryEmpty ? null : (
        <div className="header-row header-second">
          <ClassTabs />
          <ActivityStatus snapshot={snapshot} scopeRoots={scopeRoots} />
        </div>
      )}
      <OptionChips />
    </header>
  );
}
