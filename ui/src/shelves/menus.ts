// The menu items that put works on a shelf and the menu of one shelf, as
// records for the window's context menu.
import type { QueryClient } from '@tanstack/react-query';
import { type Locale, translate, type MessageLookup } from '../i18n';
import type { MenuItem } from '../menu';
import { createShelf, moveShelf, openShelfView, putWorks, readAllShelves } from './actions';
import { shelfEditState, startRenaming } from './editState';
import type { ShelfRef } from './records';

export async function shelfPutMenu(
  client: QueryClient,
  locale: Locale,
  works: readonly number[],
  openShelf: number | null,
): Promise<MenuItem[]> {
  const t: MessageLookup = (key, params) => translate(locale, key, params);
  const targets = (await readAllShelves(client)).filter((shelf) => shelf.id !== openShelf);
  const items: MenuItem[] = [
    {
      id: 'move-to',
      label: t('shelf.moveTo'),
      disabled: targets.length === 0,
      children: targets.map((shelf) => ({
        id: `shelf-${shelf.id}`,
        label: shelf.path,
        onSelect: () => void putWorks(client, works, shelf.id),
      })),
    },
    {
      id: 'new-with',
      label: t('shelf.newAndMove'),
      onSelect: () => void createShelf(client, locale, openShelf, works),
    },
  ];
  if (openShelf !== null) {
    items.push({
      id: 'take-out',
      label: t('shelf.takeOut'),
      separated: true,
      onSelect: () => void putWorks(client, works, null),
    });
  }
  return items;
}

export async function shelfMenu(client: QueryClient, locale: Locale, shelf: ShelfRef): Promise<MenuItem[]> {
  const t: MessageLookup = (key, params) => translate(locale, key, params);
  const all = await readAllShelves(client);
  const others = all.filter((other) => other.id !== shelf.id);
  const items: MenuItem[] = [
    { id: 'open', label: t('shelf.open'), onSelect: () => openShelfView(shelf.id) },
    { id: 'rename', label: t('shelf.rename'), onSelect: () => startRenaming(shelf.id) },
    {
      id: 'new-inside',
      label: t('shelf.newInside'),
      onSelect: () => {
        openShelfView(shelf.id);
        void createShelf(client, locale, shelf.id);
      },
    },
    {
      id: 'move-shelf',
      label: t('shelf.moveShelf'),
      disabled: all.length <= 1,
      children: others.map((target) => ({
        id: `shelf-${target.id}`,
        label: target.path,
        onSelect: () => void moveShelf(client, shelf.id, target.id),
      })),
    },
  ];
  if (shelf.parent_id !== null && shelf.parent_id !== undefined) {
    items.push({ id: 'to-top', label: t('shelf.toTop'), onSelect: () => void moveShelf(client, shelf.id, null) });
  }
  items.push({
    id: 'delete',
    label: t('shelf.delete'),
    danger: true,
    separated: true,
    onSelect: () => shelfEditState.getState().askDelete({ id: shelf.id, name: shelf.name || shelf.path || '' }),
  });
  return items;
}
