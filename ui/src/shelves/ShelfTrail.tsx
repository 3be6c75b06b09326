// The heading of the shelf view: the chain of shelves from the top down to
// the open one, with renaming and the menu of the open shelf.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Fragment, useEffect } from 'react';
import { useI18n } from '../i18n';
import { organizerApi } from '../ipc/api';
import { contextMenuState } from '../menu';
import { queryKeys } from '../queryKeys';
import { viewStore } from '../stores';
import { openShelfView } from './actions';
import { startRenaming, useShelfEditState } from './editState';
import { shelfMenu } from './menus';
import { readShelfPaths } from './records';
import { ShelfNameInput } from './ShelfNameInput';
import './shelves.css';
import { Icon } from '../icons';

export function ShelfTrail({ id, rootLabel }: { id: number; rootLabel: string }) {
  const { t } = useI18n();
  const { locale } = useI18n();
  const client = useQueryClient();
  const trail = useQuery({
    queryKey: queryKeys.shelfTrail(id),
    queryFn: async () => readShelfPaths(await organizerApi.shelfTrail(id)),
    retry: false,
  });
  const steps = trail.data ?? [];
  const last = steps.length > 0 ? steps[steps.length - 1] : null;
  const renaming = useShelfEditState((state) => last !== null && state.editing === last.id);

  // A shelf whose chain cannot be read is gone: back to the top.
  useEffect(() => {
    if (trail.isError && viewStore.getState().shelfId === id) viewStore.getState().openShelf(null);
  }, [trail.isError, id]);

  const closeShelf = () => viewStore.getState().openShelf(null);

  return (
    <nav className="shelf-trail">
      <button type="button" className="shelf-crumb" onClick={closeShelf}>
        {rootLabel}
      </button>
      {steps.map((step, index) => (
        <Fragment key={step.id}>
          <span className="shelf-trail-arrow" aria-hidden="true">
            ›
          </span>
          {index < steps.length - 1 ? (
            <button type="button" className="shelf-crumb" onClick={() => openShelfView(step.id)}>
              {step.path}
            </button>
          ) : renaming ? (
            <ShelfNameInput id={step.id} name={step.path} surface="trail" />
          ) : (
            <>
              <span className="shelf-crumb is-current" aria-current="page">
                {step.path}
              </span>
              <button
                type="button"
                className="shelf-trail-rename"
                aria-label={t('shelf.renameTitle')}
                title={t('shelf.renameTitle')}
                onClick={() => startRenaming(step.id)}
              >
                <Icon name="edit" />
              </button>
              <button
                type="button"
                className="shelf-more"
                aria-label={t('shelf.more', { name: step.path })}
                onClick={(event) => {
                  const button = event.currentTarget;
                  const parent = index > 0 ? steps[index - 1].id : null;
                  void shelfMenu(client, locale, { id: step.id, path: step.path, parent_id: parent }).then((items) =>
                    contextMenuState.getState().openAt(button, items),
                  );
                }}
              >
                <Icon name="more" />
              </button>
            </>
          )}
        </Fragment>
      ))}
    </nav>
  );
}
