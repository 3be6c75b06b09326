// The child shelves of the open shelf (or of the top level) as cards above
// the works grid, with the shelf error banner. The strip reports its own
// height so the grid can place its first row below it.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useLayoutEffect, useRef, type MouseEvent } from 'react';
import { useI18n } from '../i18n';
import { useMediaAsset } from '../media/useMediaAsset';
import { contextMenuState } from '../menu';
import { openShelfView } from './actions';
import { SHELF_ID_ATTR, shelfEditState, useShelfDropState, useShelfEditState } from './editState';
import { shelfMenu } from './menus';
import type { ShelfChild } from './records';
import { ShelfIcon } from './ShelfIcon';
import { ShelfNameInput } from './ShelfNameInput';
import { shelfListQuery } from './SidebarShelves';
import './shelves.css';
import { Icon } from '../icons';

export const STRIP_FRESH_MS = 2000;

export interface ShelfStripProps {
  parent: number | null;
  columns: number;
  onHeight: (height: number) => void;
}

export function ShelfStrip({ parent, columns, onHeight }: ShelfStripProps) {
  const { t, msg } = useI18n();
  const shelves = useQuery({ ...shelfListQuery(parent), staleTime: STRIP_FRESH_MS });
  const error = useShelfEditState((state) => state.error);
  const rootRef = useRef<HTMLDivElement>(null);
  const onHeightRef = useRef(onHeight);
  onHeightRef.current = onHeight;

  useLayoutEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    let last = -1;
    const report = () => {
      const height = root.getBoundingClientRect().height;
      if (height === last) return;
      last = height;
      onHeightRef.current(height);
    };
    report();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(report);
    observer.observe(root);
    return () => observer.disconnect();
  }, []);

  const list = shelves.data ?? [];
  return (
    <div ref={rootRef} className="shelf-strip">
      {error !== null ? (
        <div className="shelf-error" role="alert">
          <span>{msg(error)}</span>
          <button type="button" onClick={() => shelfEditState.getState().fail(null)}>
            {t('shell.dismiss')}
          </button>
        </div>
      ) : null}
      {list.length > 0 ? (
        <div className="shelf-cards" style={{ gridTemplateColumns: `repeat(${Math.max(1, columns)}, minmax(0, 1fr))` }}>
          {list.map((shelf) => (
            <ShelfCard key={shelf.id} shelf={shelf} />
          ))}
        </div>
      ) : null}
    </div>
  );
}

function CoverTile({ mediaId }: { mediaId: number }) {
  const { asset } = useMediaAsset(mediaId, true);
  return (
    <span className="shelf-tile">{asset ? <img src={asset.url} alt="" draggable={false} /> : null}</span>
  );
}

function ShelfCard({ shelf }: { shelf: ShelfChild }) {
  const { t } = useI18n();
  const { locale } = useI18n();
  const client = useQueryClient();
  const renaming = useShelfEditState((state) => state.editing === shelf.id);
  const dropTarget = useShelfDropState((state) => state.over === shelf.id);
  const ref = { id: shelf.id, name: shelf.name, parent_id: shelf.parent_id };
  const covers = shelf.cover_ids.slice(0, 4);

  const openMenuAtPointer = async (event: MouseEvent) => {
    event.preventDefault();
    const { clientX, clientY } = event;
    contextMenuState.getState().open(clientX, clientY, await shelfMenu(client, locale, ref));
  };

  const cover =
    covers.length === 0 ? (
      <span className="shelf-cover is-empty">
        <ShelfIcon size={40} />
      </span>
    ) : (
      <span className={`shelf-cover tiles-${covers.length}`}>
        {covers.map((id, index) => (
          <CoverTile key={`${index}:${id}`} mediaId={id} />
        ))}
      </span>
    );
  const countLine = <span className="shelf-card-count">{t('shelf.count', { works: shelf.works, shelves: shelf.shelves })}</span>;
  const attrs = { [SHELF_ID_ATTR]: shelf.id };

  return (
    <div {...attrs} className={`shelf-card${dropTarget ? ' is-drop' : ''}`} onContextMenu={openMenuAtPointer}>
      {renaming ? (
        <div className="shelf-card-main">
          {cover}
          <ShelfNameInput id={shelf.id} name={shelf.name} surface="gallery" />
          {countLine}
        </div>
      ) : (
        <button type="button" className="shelf-card-main" onClick={() => openShelfView(shelf.id)}>
          {cover}
          <span className="shelf-card-name" title={shelf.name}>
            {shelf.name}
          </span>
          {countLine}
        </button>
      )}
      <button
        type="button"
        className="shelf-more"
        aria-label={t('shelf.more', { name: shelf.name })}
        onClick={(event) => {
          const button = event.currentTarget;
          void shelfMenu(client, locale, ref).then((items) => contextMenuState.getState().openAt(button, items));
        }}
      >
        <Icon name="more" />
      </button>
    </div>
  );
}
