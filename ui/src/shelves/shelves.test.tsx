import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { I18nProvider } from '../i18n';
import { ja } from '../i18n/extra/ja';
import type { MenuItem } from '../menu';
import { viewStore } from '../stores';
import { createShelf } from './actions';
import { shelfEditState } from './editState';
import { shelfMenu, shelfPutMenu } from './menus';
import { ShelfDeleteDialog } from './ShelfDeleteDialog';
import { ShelfNameInput } from './ShelfNameInput';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Answer = { value: unknown } | { error: string };

// A shell bridge answering from a table and logging calls.
function fakeShell(answers: Record<string, Answer>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  window.__CORVALE_SHELL__ = {
    invoke: (command, args) => {
      calls.push({ command, args });
      const answer = answers[command];
      if (!answer) return Promise.reject(`no answer for ${command}`);
      return 'error' in answer ? Promise.reject(answer.error) : Promise.resolve(answer.value);
    },
    listen: () => () => {},
  };
  return {
    calls,
    sent: (command: string) => calls.filter((call) => call.command === command).map((call) => call.args),
  };
}

const ALL = [
  { id: 1, path: 'Drama' },
  { id: 2, path: 'Drama / Night' },
  { id: 3, path: 'Sleep' },
];

const ids = (items: MenuItem[]) => items.map((item) => item.id);
const find = (items: MenuItem[], id: string) => items.find((item) => item.id === id)!;
const settle = () => act(async () => {});

describe('shelf menus', () => {
  let client: QueryClient;
  beforeEach(() => {
    client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    shelfEditState.setState({ editing: null, deleting: null, error: null });
  });
  afterEach(() => {
    client.clear();
    delete window.__CORVALE_SHELL__;
  });

  it('offers every shelf but the open one, and "Remove from shelf" only inside a shelf', async () => {
    const shell = fakeShell({ shelf_all: { value: ALL }, shelf_put: { value: null } });
    const inside = await shelfPutMenu(client, 'en', [10, 11], 2);
    expect(ids(inside)).toEqual(['move-to', 'new-with', 'take-out']);
    expect(find(inside, 'move-to').label).toBe('Add to shelf');
    expect(find(inside, 'move-to').children!.map((item) => item.label)).toEqual(['Drama', 'Sleep']);
    expect(find(inside, 'take-out')).toMatchObject({ label: 'Remove from shelf', separated: true });

    const top = await shelfPutMenu(client, 'en', [10], null);
    expect(ids(top)).toEqual(['move-to', 'new-with']);
    expect(find(top, 'move-to').children).toHaveLength(3);
    // Read afresh every time, never from the cache.
    expect(shell.sent('shelf_all')).toHaveLength(2);

    find(inside, 'move-to').children![1].onSelect!();
    find(inside, 'take-out').onSelect!();
    await settle();
    expect(shell.sent('shelf_put')).toEqual([
      { workIds: [10, 11], shelf: 3 },
      { workIds: [10, 11], shelf: null },
    ]);
  });

  it('disables "Add to shelf" with no other shelf, also when the shelves cannot be read', async () => {
    fakeShell({ shelf_all: { value: [{ id: 4, path: 'Only' }] } });
    expect(find(await shelfPutMenu(client, 'en', [1], 4), 'move-to').disabled).toBe(true);
    fakeShell({ shelf_all: { error: 'STORAGE_BUSY' } });
    expect(find(await shelfPutMenu(client, 'en', [1], null), 'move-to').disabled).toBe(true);
  });

  it('builds a shelf menu with "Top level" only below the top and moves by shelf_move', async () => {
    const shell = fakeShell({ shelf_all: { value: ALL }, shelf_move: { value: null } });
    const top = await shelfMenu(client, 'en', { id: 1, name: 'Drama', parent_id: null });
    expect(ids(top)).toEqual(['open', 'rename', 'new-inside', 'move-shelf', 'delete']);
    expect(find(top, 'move-shelf').disabled).toBe(false);
    expect(find(top, 'move-shelf').children!.map((item) => item.label)).toEqual(['Drama / Night', 'Sleep']);
    expect(find(top, 'delete')).toMatchObject({ label: 'Delete shelf…', danger: true, separated: true });

    const below = await shelfMenu(client, 'en', { id: 2, path: 'Night', parent_id: 1 });
    expect(ids(below)).toEqual(['open', 'rename', 'new-inside', 'move-shelf', 'to-top', 'delete']);
    find(below, 'to-top').onSelect!();
    find(below, 'move-shelf').children![1].onSelect!();
    await settle();
    expect(shell.sent('shelf_move')).toEqual([
      { id: 2, parent: null },
      { id: 2, parent: 3 },
    ]);
    find(below, 'delete').onSelect!();
    expect(shelfEditState.getState().deleting).toEqual({ id: 2, name: 'Night' });
    find(below, 'rename').onSelect!();
    expect(shelfEditState.getState().editing).toBe(2);
  });

  it('disables "Move to another shelf" when only one shelf exists', async () => {
    fakeShell({ shelf_all: { value: [{ id: 1, path: 'Drama' }] } });
    const items = await shelfMenu(client, 'en', { id: 1, name: 'Drama', parent_id: null });
    expect(find(items, 'move-shelf').disabled).toBe(true);
  });

  it('shows a refused move as the shelf error', async () => {
    fakeShell({ shelf_all: { value: ALL }, shelf_move: { error: 'SHELF_CYCLE' } });
    const items = await shelfMenu(client, 'en', { id: 1, name: 'Drama', parent_id: null });
    find(items, 'move-shelf').children![0].onSelect!();
    await settle();
    expect(shelfEditState.getState().error).toBe('SHELF_CYCLE');
  });

  it('creates a shelf named in the current language, puts the works on it and starts renaming it', async () => {
    const shell = fakeShell({ shelf_create: { value: 42 }, shelf_put: { value: null } });
    await expect(createShelf(client, 'ja', 7, [5, 6])).resolves.toBe(42);
    expect(shell.calls.map((call) => call.command)).toEqual(['shelf_create', 'shelf_put']);
    expect(shell.sent('shelf_create')).toEqual([{ parent: 7, name: ja['shelf.newName'] }]);
    expect(shell.sent('shelf_put')).toEqual([{ workIds: [5, 6], shelf: 42 }]);
    expect(shelfEditState.getState().editing).toBe(42);

    fakeShell({ shelf_create: { error: 'SHELF_NAME_TOO_LONG' } });
    await expect(createShelf(client, 'en', null)).resolves.toBeNull();
    expect(shelfEditState.getState().error).toBe('SHELF_NAME_TOO_LONG');
  });
});

describe('shelf views', () => {
  let client: QueryClient;
  let container: HTMLDivElement;
  let root: Root;
  const render = (node: React.ReactNode) =>
    act(() =>
      root.render(
        <QueryClientProvider client={client}>
          <I18nProvider>{node}</I18nProvider>
        </QueryClientProvider>,
      ),
    );

  beforeEach(() => {
    localStorage.setItem('ui.locale', 'en');
    client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    shelfEditState.setState({ editing: null, deleting: null, error: null });
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    client.clear();
    delete window.__CORVALE_SHELL__;
  });

  const input = () => container.querySelector<HTMLInputElement>('input.shelf-rename')!;
  const type = (value: string) =>
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(input(), value);
      input().dispatchEvent(new Event('input', { bubbles: true }));
    });
  const press = (key: string) =>
    act(() => {
      input().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    });

  it.each([
    ['an empty name', '   '],
    ['the same name with outer blanks', '  Drama  '],
  ])('sends nothing for %s and ends renaming', async (_name, draft) => {
    const shell = fakeShell({ shelf_rename: { value: null } });
    shelfEditState.getState().set(1);
    render(<ShelfNameInput id={1} name="Drama" surface="gallery" />);
    expect(input().value).toBe('Drama');
    expect(input().maxLength).toBe(80);
    type(draft);
    press('Enter');
    await settle();
    expect(shell.sent('shelf_rename')).toEqual([]);
    expect(shelfEditState.getState().editing).toBeNull();
  });

  it('sends the trimmed new name once for Enter and the blur that follows; Escape sends nothing', async () => {
    const shell = fakeShell({ shelf_rename: { value: null } });
    shelfEditState.getState().set(1);
    render(<ShelfNameInput id={1} name="Drama" surface="sidebar" />);
    type('  Radio drama ');
    press('Enter');
    act(() => input().dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    await settle();
    expect(shell.sent('shelf_rename')).toEqual([{ id: 1, name: 'Radio drama' }]);

    shelfEditState.getState().set(1);
    type('Other');
    press('Escape');
    act(() => input().dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    await settle();
    expect(shell.sent('shelf_rename')).toHaveLength(1);
    expect(shelfEditState.getState().editing).toBeNull();
  });

  it('deleting the open shelf returns the view to the top level', async () => {
    const shell = fakeShell({ shelf_delete: { value: null } });
    viewStore.getState().openShelf(5);
    render(<ShelfDeleteDialog />);
    act(() => shelfEditState.getState().askDelete({ id: 5, name: 'Drama' }));
    const dialog = container.querySelector('[role=alertdialog]')!;
    expect(dialog.querySelector('h2')!.textContent).toContain('Drama');
    const [cancel, confirm] = dialog.querySelectorAll('button');
    expect(document.activeElement).toBe(cancel);
    expect(cancel.textContent).toBe('Cancel');
    await act(async () => confirm.click());
    expect(shell.sent('shelf_delete')).toEqual([{ id: 5 }]);
    expect(viewStore.getState().shelfId).toBeNull();
    expect(container.querySelector('[role=alertdialog]')).toBeNull();
  });

  it('keeps another open shelf, and a failed delete sets the error and closes the dialog', async () => {
    fakeShell({ shelf_delete: { error: 'SHELF_NOT_FOUND' } });
    viewStore.getState().openShelf(9);
    render(<ShelfDeleteDialog />);
    act(() => shelfEditState.getState().askDelete({ id: 5, name: 'Drama' }));
    await act(async () => container.querySelectorAll<HTMLButtonElement>('[role=alertdialog] button')[1].click());
    expect(viewStore.getState().shelfId).toBe(9);
    expect(shelfEditState.getState()).toMatchObject({ deleting: null, error: 'SHELF_NOT_FOUND' });
    expect(container.querySelector('[role=alertdialog]')).toBeNull();
  });
});
