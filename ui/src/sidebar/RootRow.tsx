// One root in the sidebar: its navigation button, its menu (at the pointer
// or under the "more" button) and, while asked, the removal confirmation
// drawn inside the row.
import { useQueryClient } from '@tanstack/react-query';
import { useState, type MouseEvent } from 'react';
import { errorText, useI18n } from '../i18n';
import { coreApi } from '../ipc/api';
import { contextMenuState } from '../menu';
import { queryFamilies } from '../queryKeys';
import type { LibraryRoot } from '../roots';
import { showsLibraryList, useViewStore, viewStore } from '../stores';
import { repairText } from '../text';
import { FolderIcon } from './icons';
import { rootMenu } from './rootMenu';
import { Icon } from '../icons';

// Clicks on "Remove" this soon after the confirmation opened are ignored,
// so a double click on the menu entry cannot confirm by accident.
export const CONFIRM_GUARD_MS = 400;

export interface RootRowProps {
  root: LibraryRoot;
  // The root's own children, when it is a top-level root.
  childRoots: readonly LibraryRoot[];
  isChild: boolean;
  // The row whose removal is being asked, with the time it was asked.
  asking: { id: number; at: number } | null;
  onAsk(asking: { id: number; at: number } | null): void;
  onError(error: string | null): void;
}

export function RootRow({ root, childRoots, isChild, asking, onAsk, onError }: RootRowProps) {
  const { t } = useI18n();
  const client = useQueryClient();
  const current = useViewStore((state) => showsLibraryList(state) && state.rootId === root.id);
  const [removing, setRemoving] = useState(false);
  const name = repairText(root.name);

  const menu = () =>
    rootMenu(client, t, root, {
      askRemove: () => onAsk({ id: root.id, at: Date.now() }),
      fail: (failure) => onError(errorText(failure)),
    });
  const openAtPointer = (event: MouseEvent) => {
    event.preventDefault();
    contextMenuState.getState().open(event.clientX, event.clientY, menu());
  };

  const remove = async () => {
    if (removing || asking === null || Date.now() - asking.at < CONFIRM_GUARD_MS) return;
    setRemoving(true);
    onError(null);
    try {
      await coreApi.removeRoot(root.id);
      const filtered = viewStore.getState().rootId;
      if (filtered === root.id || childRoots.some((child) => child.id === filtered)) viewStore.getState().selectCollection();
      await Promise.all(
        [queryFamilies.roots, queryFamilies.works, queryFamilies.media, queryFamilies.scan].map((queryKey) =>
          client.invalidateQueries({ queryKey }),
        ),
      );
      onAsk(null);
    } catch (failure) {
      onError(errorText(failure));
    } finally {
      setRemoving(false);
    }
  };

  const classes = ['root-row', isChild ? 'is-child' : '', root.available ? '' : 'is-offline', current ? 'is-current' : '']
    .filter(Boolean)
    .join(' ');
  return (
    <div className={classes} data-root-id={root.id}>
      <div className="root-row-line">
        <button
          type="button"
          className="root-nav"
          aria-current={current ? 'page' : undefined}
          onClick={() => viewStore.getState().selectCollection({ rootId: root.id })}
          onContextMenu={openAtPointer}
        >
          <FolderIcon open={current} />
          <span className="root-name">{name}</span>
          {root.available ? null : <span className="root-offline">{t('sidebar.offline')}</span>}
        </button>
        <button
          type="button"
          className="root-more"
          aria-label={t('sidebar.folderMenu', { name })}
          aria-haspopup="menu"
          onClick={(event) => contextMenuState.getState().openAt(event.currentTarget, menu())}
        >
          <Icon name="more" />
        </button>
      </div>
      {asking?.id === root.id ? (
        <div className="root-confirm" role="alertdialog" aria-label={t('sidebar.deleteFolder', { name })}>
          <p>{t(isChild ? 'sidebar.deleteChildAsk' : 'sidebar.deleteTopAsk', { name })}</p>
          <div className="root-confirm-actions">
            <button type="button" onClick={() => onAsk(null)}>
              {t('sidebar.deleteNo')}
            </button>
            <button type="button" className="is-danger" disabled={removing} onClick={() => void remove()}>
              {t('sidebar.deleteYes')}
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}
