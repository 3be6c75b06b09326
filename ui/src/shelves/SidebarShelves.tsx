// The sidebar's shelf section: a heading with "New shelf" and the tree of
// shelves, children read only while their parent is expanded.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState, type MouseEvent } from 'react';
import { useI18n } from '../i18n';
import { organizerApi } from '../ipc/api';
import { contextMenuState } from '../menu';
import { queryKeys } from '../queryKeys';
import { showsLibraryList, useViewStore, viewStore } from '../stores';
import { createShelf, openShelfView } from './actions';
import { SHELF_ID_ATTR, useShelfDropState, useShelfEditState } from './editState';
import { shelfMenu } from './menus';
import { readShelfChildren, type ShelfChild } from './records';
import { ShelfIcon } from './ShelfIcon';
import { ShelfNameInput } from './ShelfNameInput';
import './shelves.css';
import { Icon } from '../icons';

export const TREE_INDENT_PX = 12;

export function shelfListQuery(parent: number | null) {
  return {
    queryKey: queryKeys.shelves(parent),
    queryFn: async () => readShelfChildren(await organizerApi.shelves(parent)),
    retry: 1,
  };
}

export function SidebarShelves() {
  const { t } = useI18n();
  const { locale } = useI18n();
  const client = useQueryClient();
  const top = useQuery(shelfListQuery(null));

  const newShelf = () => {
    const view = viewStore.getState();
    view.selectCollection();
    view.setViewMode('work');
    void createShelf(client, locale, null);
  };

  return (
    <section className="side-shelves" aria-label={t('side.shelves')}>
      <div className="side-shelves-head">
        <h2>{t('side.shelves')}</h2>
        <button type="button" className="side-shelves-new" onClick={newShelf}>
          {t('side.newShelf')}
        </button>
      </div>
      <div role="tree">
        {top.data?.map((shelf) => <ShelfTreeRow key={shelf.id} shelf={shelf} depth={0} />)}
      </div>
      {top.isSuccess && top.data.length === 0 ? <p className="side-shelves-empty">{t('side.shelvesEmpty')}</p> : null}
    </section>
  );
}

function ShelfTreeRow({ shelf, depth }: { shelf: ShelfChild; depth: number }) {
  const { t } = useI18n();
  const { locale } = useI18n();
  const client = useQueryClient();
  const [expanded, setExpanded] = useState(false);
  const hasChildren = shelf.shelves > 0;
  const children = useQuery({ ...shelfListQuery(shelf.id), enabled: expanded && hasChildren });
  const renaming = useShelfEditState((state) => state.editing === shelf.id);
  const dropTarget = useShelfDropState((state) => state.over === shelf.id);
  const active = useViewStore((state) => showsLibraryList(state) && state.shelfId === shelf.id);
  const ref = { id: shelf.id, name: shelf.name, parent_id: shelf.parent_id };

  const openMenuAtPointer = async (event: MouseEvent) => {
    event.preventDefault();
    const { clientX, clientY } = event;
    contextMenuState.getState().open(clientX, clientY, await shelfMenu(client, locale, ref));
  };
  const openMenuUnder = async (button: HTMLElement) => {
    contextMenuState.getState().openAt(button, await shelfMenu(client, locale, ref));
  };

  const attrs = { [SHELF_ID_ATTR]: shelf.id };
  return (
    <div role="treeitem" aria-expanded={hasChildren ? expanded : undefined} aria-selected={active}>
      <div
        {...attrs}
        className={`shelf-row${active ? ' is-active' : ''}${dropTarget ? ' is-drop' : ''}`}
        style={{ paddingLeft: depth * TREE_INDENT_PX }}
        onContextMenu={openMenuAtPointer}
      >
        {hasChildren ? (
          <button
            type="button"
            className="shelf-toggle"
            aria-label={t('side.toggle', { name: shelf.name })}
            aria-expanded={expanded}
            onClick={() => setExpanded((open) => !open)}
          >
            <Icon name={expanded ? 'chevronDown' : 'chevronRight'} />
          </button>
        ) : (
          <span className="shelf-toggle-spacer" aria-hidden="true" />
        )}
        {renaming ? (
          <ShelfNameInput id={shelf.id} name={shelf.name} surface="sidebar" />
        ) : (
          <button
            type="button"
            className="shelf-nav"
            aria-current={active ? 'page' : undefined}
            onClick={() => openShelfView(shelf.id)}
          >
            <ShelfIcon />
            <span className="shelf-nav-name">{shelf.name}</span>
            <span className="shelf-nav-count">{shelf.works}</span>
          </button>
        )}
        <button
          type="button"
          className="shelf-more"
          aria-label={t('shelf.more', { name: shelf.name })}
          onClick={(event) => void openMenuUnder(event.currentTarget)}
        >
          <Icon name="more" />
        </button>
      </div>
      {expanded && hasChildren && children.data ? (
        <div role="group">
          {children.data.map((child) => (
            <ShelfTreeRow key={child.id} shelf={child} depth={depth + 1} />
          ))}
        </div>
      ) : null}
    </div>
  );
}
