import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { messageText } from '../i18n/translator';
import { installAnsweringShell, installFakeShell } from '../ipc/testing';
import { contextMenuState, type MenuItem } from '../menu';
import { createQueryClient } from '../queryDefaults';
import { pickStore, viewStore } from '../stores';
import { readWork } from './records';
import { openWorkMenu, workMenu } from './workMenu';

const WORK = readWork({ id: 7, title: 'Night walk', rj_code: 'RJ01000007', cover_id: 70, track_count: 3, ai_status: 'NONE' });
const PEOPLE = { circle: { id: 40, name: 'Circle A', works: 3 }, voice_actors: [{ id: 41, name: 'Voice B', works: 2 }] };

const labels = (items: MenuItem[]) => items.map((item) => item.label);
const find = (items: MenuItem[], id: string) => {
  const item = items.find((entry) => entry.id === id);
  if (!item) throw new Error(`no item ${id} in ${labels(items).join(', ')}`);
  return item;
};
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('work menu', () => {
  let client: QueryClient;
  let shell: ReturnType<typeof installAnsweringShell>;
  let answers: Record<string, () => unknown>;

  beforeEach(() => {
    client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    answers = { shelf_all: () => [], work_people: () => PEOPLE, set_works_favorite: () => null };
    shell = installAnsweringShell((command) => {
      const answer = answers[command];
      if (!answer) throw `no answer for ${command}`;
      return answer();
    });
    pickStore.getState().clear();
    pickStore.getState().setNote(null);
    viewStore.getState().selectCollection();
  });
  afterEach(() => {
    shell.uninstall();
    client.clear();
  });

  it('acts on the work alone when it is not among the picks', async () => {
    pickStore.getState().set([1, 2]);
    const items = await workMenu(client, WORK, null, 'en');
    expect(labels(items).slice(0, 3)).toEqual(['Open', 'Work info', 'Get info']);
    find(items, 'favorite').onSelect?.();
    await settle();
    expect(shell.sent('set_works_favorite')).toEqual([{ workIds: [7], favorite: true }]);
  });

  it('with three picked works starts with the count and has no open or information item', async () => {
    pickStore.getState().set([3, 7, 9]);
    const items = await workMenu(client, WORK, null, 'en');
    expect(items[0]).toMatchObject({ header: true, label: '3 works selected' });
    expect(items.some((item) => item.id === 'open' || item.id === 'info')).toBe(false);
    expect(shell.sent('work_people')).toEqual([]);
    find(items, 'tag').onSelect?.();
    expect(viewStore.getState().tagAsk).toEqual([3, 7, 9]);
  });

  it('in the favourites collection offers removal for every work', async () => {
    viewStore.getState().selectCollection({ favorite: true });
    const single = await workMenu(client, WORK, null, 'en');
    expect(find(single, 'favorite').label).toBe('Remove from favorites');
    pickStore.getState().set([7, 8]);
    const many = await workMenu(client, WORK, null, 'en');
    find(many, 'favorite').onSelect?.();
    await settle();
    expect(find(many, 'favorite').label).toBe('Remove from favorites');
    expect(shell.sent('set_works_favorite')).toEqual([{ workIds: [7, 8], favorite: false }]);
  });

  it('lists the credited people, and disables the entry when there are none', async () => {
    const credited = find(find(await workMenu(client, WORK, null, 'en'), 'info').children!, 'people');
    expect(credited.disabled).toBe(false);
    expect(labels(credited.children!)).toEqual(['Voice B', 'Circle A']);
    credited.children![0].onSelect?.();
    expect(viewStore.getState()).toMatchObject({ personId: 41, personRole: 'voice_actor', viewMode: 'work' });

    client.clear();
    answers.work_people = () => {
      throw 'STORAGE_BUSY';
    };
    const nobody = find(find(await workMenu(client, WORK, null, 'en'), 'info').children!, 'people');
    expect(nobody.disabled).toBe(true);
  });

  it('folds the shelf entries: "Add to shelf" always enabled, and "Remove from shelf" inside a shelf', async () => {
    const items = await workMenu(client, WORK, 12, 'en');
    const at = items.findIndex((item) => item.id === 'move-to');
    expect(items.slice(at, at + 3).map((item) => [item.label, !!item.disabled, !!item.separated])).toEqual([
      ['Add to shelf', false, true],
      ['Add to new shelf', false, true],
      ['Remove from shelf', false, true],
    ]);
    expect(items[items.length - 1]).toMatchObject({ id: 'hide', danger: true, separated: true });
  });

  it.each([
    ['favorite', 'set_works_favorite', 'NOT_AVAILABLE', 'Not available in this version'],
    ['make', 'prepare_subtitles', 'REVISION_CONFLICT', 'Item changed · try again'],
    ['favorite', 'set_works_favorite', 'STORAGE_BUSY', 'Operation failed'],
  ])('a failed %s change leaves its own error (%s: %s) on the pick bar', async (item, command, code, shown) => {
    answers[command] = () => {
      throw code;
    };
    find(await workMenu(client, WORK, null, 'en'), item).onSelect?.();
    await settle();
    const note = pickStore.getState().note;
    expect(note).toEqual({ text: code, failed: [], error: true });
    expect(messageText('en', note!.text)).toBe(shown);
  });

  it('offers stopping when the single work is being prepared', async () => {
    const busy = { ...WORK, ai_status: 'PROCESSING' };
    answers.cancel_prepare = () => null;
    const make = find(await workMenu(client, busy, null, 'en'), 'make');
    expect(make.label).toBe('Stop making subtitles');
    make.onSelect?.();
    await settle();
    expect(shell.sent('cancel_prepare')).toEqual([{ scope: { work_id: 7 } }]);
  });
});

// With the application's own query defaults (one retry of a failed query):
// the menu must not sit out a retry's delay before it opens.
describe('work menu opening', () => {
  let client: QueryClient;
  beforeEach(() => {
    vi.useFakeTimers();
    client = createQueryClient();
    pickStore.getState().clear();
    viewStore.getState().selectCollection();
  });
  afterEach(() => {
    vi.useRealTimers();
    client.clear();
    delete window.__CORVALE_SHELL__;
  });

  it.each([
    ['the shelves', { shelf_all: 'NOT_AVAILABLE' }],
    ['the people', { work_people: 'NOT_AVAILABLE' }],
    ['both reads', { shelf_all: 'NOT_AVAILABLE', work_people: 'STORAGE_BUSY' }],
  ])('opens at once when %s fail, asking each read once', async (_, failures: Record<string, string>) => {
    const shell = installAnsweringShell((command) => {
      if (failures[command]) throw failures[command];
      return command === 'shelf_all' ? [{ id: 3, path: 'Sleep' }] : PEOPLE;
    });
    let items: MenuItem[] | null = null;
    void workMenu(client, WORK, null, 'en').then((built) => (items = built));
    // Well short of any retry delay.
    await vi.advanceTimersByTimeAsync(20);
    expect(items).not.toBeNull();
    expect(shell.sent('shelf_all')).toHaveLength(1);
    expect(shell.sent('work_people')).toHaveLength(1);
    const info = find(items!, 'info').children!;
    expect(find(info, 'people').disabled).toBe(!!failures.work_people);
    expect(find(items!, 'move-to').children!.map((shelf) => shelf.label)).toEqual(failures.shelf_all ? [] : ['Sleep']);
  });

  it('asks for the shelves and the people together', async () => {
    const shell = installFakeShell();
    let items: MenuItem[] | null = null;
    void workMenu(client, WORK, null, 'en').then((built) => (items = built));
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.calls.map((call) => call.command).sort()).toEqual(['shelf_all', 'work_people']);
    for (const call of shell.calls) call.resolve(call.command === 'shelf_all' ? [] : PEOPLE);
    await vi.advanceTimersByTimeAsync(0);
    expect(items).not.toBeNull();
  });

  it('drops a menu whose answer arrives after a newer menu was asked for or opened', async () => {
    const shell = installFakeShell();
    const answerAll = async () => {
      for (const call of shell.calls.splice(0)) call.resolve(call.command === 'shelf_all' ? [] : PEOPLE);
      await vi.advanceTimersByTimeAsync(0);
    };
    const placed: string[] = [];
    const other = { ...WORK, id: 8 };

    void openWorkMenu(client, WORK, null, 'en', () => placed.push('first'));
    void openWorkMenu(client, other, null, 'en', () => placed.push('second'));
    await vi.advanceTimersByTimeAsync(0);
    await answerAll();
    expect(placed).toEqual(['second']);

    void openWorkMenu(client, WORK, null, 'en', () => placed.push('third'));
    await vi.advanceTimersByTimeAsync(0);
    contextMenuState.getState().open(5, 5, [{ id: 'shelf-menu', label: 'Shelf' }]);
    await answerAll();
    expect(placed).toEqual(['second']);
    contextMenuState.getState().close();

    void openWorkMenu(client, WORK, null, 'en', () => placed.push('fourth'));
    await vi.advanceTimersByTimeAsync(0);
    await answerAll();
    expect(placed).toEqual(['second', 'fourth']);
  });
});
