import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { queryKeys } from '../queryKeys';
import { viewStore } from '../stores';
import { askStoreFetch, collectWorks, pauseStoreBatch, resumeStoreBatch, startStoreBatch, stopStoreBatch } from './operations';
import { useMissingCount } from './queries';
import { readStoreStatus } from './records';
import { reloadStoreFetchState, storeFetchState } from './state';
import { StoreFetchButton } from './StoreFetchButton';
import { StoreFetchHost } from './StoreFetchHost';
import { useStoreStatusLine } from './statusLine';
import { button, click, flush, mount, testBatch, useStoreTests } from './testShell';

const BATCH_KEY = 'qy.dlsite.batch.v1';
const LAST_KEY = 'qy.dlsite.last.v1';
const IDLE = { state: 'idle', done: 0, total: 0, fetched: 0, notFound: 0, failed: 0 };
const works = (...ids: number[]) => ({
  value: { items: ids.map((id) => ({ id, rj_code: `RJ0100000${id}`, track_count: 1 })), total: ids.length, next_offset: null },
});

function Line() {
  const line = useStoreStatusLine();
  return line ? <p data-tone={line.tone}>{line.text}</p> : null;
}

const t = useStoreTests();
const text = () => document.body.textContent ?? '';
const line = () => document.querySelector('p[data-tone]');
const state = () => storeFetchState.getState();

async function mountHost(libraryEmpty = false) {
  t.view = mount(
    <>
      <StoreFetchHost libraryEmpty={libraryEmpty} />
      <Line />
    </>,
    t.client,
  );
  await flush();
}

// A batch of works 1 to 3 whose lookups are running.
async function runningBatch() {
  const started = startStoreBatch(t.client, [1, 2, 3], false, false, true);
  await flush();
  t.shell.settle('dlsite_fetch', { value: { queued: 3, startedMs: 1000 } });
  await flush();
  t.shell.settle('dlsite_status', { value: { state: 'running', done: 0, total: 3 } });
  await started;
  await flush();
}


describe('consent', () => {
  it('saves consent before the fetch, and reopens the dialog with the same works when the fetch needs consent', async () => {
    await mountHost();
    t.shell.settle('dlsite_status', { value: IDLE });
    const asked = askStoreFetch(t.client);
    await flush();
    expect(t.shell.settle('list_works', works(1, 2))).toEqual({
      filter: { query: '', root_id: null, kind: null, tag_id: null, favorite: false, needs_review: false, all_ages_only: false },
      offset: 0,
      limit: 128,
    });
    await flush();
    t.shell.settle('dlsite_settings', { value: { consented: false, genres: false } });
    await asked;
    await flush();
    expect(state().asking).toMatchObject({ ids: [1, 2], mode: 'fetch', consentRequired: true });
    expect(text()).toContain('RJ work IDs recognized in 2 audio works.');
    // The cancel button has the focus first.
    expect(document.activeElement?.textContent).toBe('Later');

    await click(document.querySelector<HTMLButtonElement>('.store-dialog .is-primary')!);
    await flush();
    expect(t.shell.pending('dlsite_fetch')).toHaveLength(0);
    expect(t.shell.settle('set_dlsite_settings', { value: { consented: true } })).toEqual({ settings: { consented: true } });
    await flush();
    expect(t.shell.settle('dlsite_fetch', { error: 'DLSITE_CONSENT_REQUIRED' })).toEqual({
      workIds: [1, 2],
      missingOnly: true,
      refresh: true,
      answeredAfter: null,
    });
    await flush();
    expect(state().asking).toEqual({
      ids: [1, 2],
      mode: 'fetch',
      missingOnly: true,
      refresh: true,
      consentRequired: true,
      sourcePreview: null,
    });
    expect(text()).toContain('Match RJ IDs from audio and other works with DLsite');
    expect(state().error).toBeNull();
  });
});

describe('batches', () => {
  it('ends a fetch that queues nothing at once with a summary and a last result', async () => {
    await mountHost();
    t.shell.settle('dlsite_status', { value: IDLE });
    const started = startStoreBatch(t.client, [1, 2, 3], false, true, true);
    await flush();
    t.shell.settle('dlsite_fetch', { value: { queued: 0, alreadyFetched: 2, cacheApplied: 1, noCode: 0 } });
    await flush();
    t.shell.settle('dlsite_status', { value: IDLE });
    await started;
    await flush();
    expect(state().batch).toBeNull();
    expect(localStorage.getItem(BATCH_KEY)).toBeNull();
    expect(JSON.parse(localStorage.getItem(LAST_KEY)!)).toMatchObject({ already: 2, cacheApplied: 1, fetched: 0 });
    expect(line()?.textContent).toBe('New DLsite lookups 0 · Saved info applied 1');
    // The summary fades after 12 s; the last result stays.
    await act(() => vi.advanceTimersByTimeAsync(11_900));
    expect(state().summary).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(state().summary).toBeNull();
    expect(state().lastResult).not.toBeNull();
  });

  it('pauses with the counters carried and the queue cancelled, resumes the same works after the batch start', async () => {
    await mountHost();
    t.shell.settle('dlsite_status', { value: IDLE });
    await runningBatch();
    expect(JSON.parse(localStorage.getItem(BATCH_KEY)!)).toMatchObject({ ids: [1, 2, 3], refresh: true, startedAt: 1000 });
    await act(() => t.shell.emit('dlsite-progress', { state: 'running', done: 1, total: 3, fetched: 1 }));
    await flush();
    expect(line()?.textContent).toBe('DLsite lookup 1/3');

    const paused = pauseStoreBatch(t.client);
    await flush();
    expect(state().batch).toMatchObject({ paused: true, left: 2, carry: { done: 1, fetched: 1, notFound: 0, failed: 0 } });
    t.shell.settle('dlsite_cancel', { value: null });
    await flush();
    t.shell.settle('dlsite_status', { value: { state: 'idle', done: 1, total: 1, fetched: 1 } });
    await paused;
    await flush();
    expect(line()?.textContent).toBe('Info paused 1/3');
    // A lookup request while paused opens the fill page instead.
    await askStoreFetch(t.client);
    expect(viewStore.getState().toolPage).toBe('fill');
    expect(t.shell.sent('list_works')).toHaveLength(0);

    const resumed = resumeStoreBatch(t.client);
    await flush();
    expect(t.shell.settle('dlsite_fetch', { value: { queued: 2 } })).toEqual({
      workIds: [1, 2, 3],
      missingOnly: false,
      refresh: true,
      answeredAfter: 1000,
    });
    await flush();
    t.shell.settle('dlsite_status', { value: { state: 'running', done: 0, total: 2 } });
    await resumed;
    await flush();
    expect(state().batch).toMatchObject({ paused: false, left: 0, carry: { done: 1 } });
    expect(line()?.textContent).toBe('DLsite lookup 1/3');

    // Completion adds the carried counters to the last run's.
    await act(() => t.shell.emit('dlsite-progress', { state: 'idle', done: 2, total: 2, fetched: 1, notFound: 1 }));
    await flush();
    expect(state().batch).toBeNull();
    expect(state().summary).toEqual({ fetched: 2, notFound: 1, failed: 0, already: 0, cacheApplied: 0, noCode: 0 });
    expect(line()?.textContent).toBe('New DLsite lookups 3 · Not found 1');
  });

  it('cancels what a fetch queued when its answer arrives after stop, one chained call at a time', async () => {
    await mountHost();
    t.shell.settle('dlsite_status', { value: { state: 'running', done: 0, total: 4 } });
    storeFetchState.setState({
      batch: testBatch({ ids: [9] }),
    });
    const started = startStoreBatch(t.client, [5], false, true);
    await flush();
    const stopped = stopStoreBatch(t.client);
    await flush();
    expect(state().batch).toBeNull();
    // The stop's cancel waits for the fetch to settle.
    expect(t.shell.pending('dlsite_cancel')).toHaveLength(0);
    t.shell.settle('dlsite_fetch', { value: { queued: 1 } });
    await flush();
    t.shell.settle('dlsite_cancel', { value: null });
    await flush();
    // The late answer's clean-up cancels again, after the stop's.
    t.shell.settle('dlsite_status', { value: IDLE });
    await flush();
    t.shell.settle('dlsite_cancel', { value: null });
    await flush();
    t.shell.settle('dlsite_status', { value: IDLE });
    await Promise.all([started, stopped]);
    await flush();
    const order = t.shell.order().filter((c) => c.startsWith('dlsite_') && c !== 'dlsite_status');
    expect(order).toEqual(['dlsite_fetch', 'dlsite_cancel', 'dlsite_cancel']);
    expect(state().batch).toBeNull();
    expect(localStorage.getItem(BATCH_KEY)).toBeNull();
  });

  it('forgets the batch and the last result for an empty library whose queue is idle and done', async () => {
    localStorage.setItem(BATCH_KEY, JSON.stringify({ ids: [1], paused: true, left: 2 }));
    localStorage.setItem(LAST_KEY, JSON.stringify({ fetched: 1, at: 5 }));
    reloadStoreFetchState();
    expect(state().batch).toMatchObject({ paused: true });
    await mountHost(true);
    t.shell.settle('dlsite_status', { value: { state: 'idle', done: 3, total: 3 } });
    await flush();
    expect(state()).toMatchObject({ batch: null, lastResult: null });
    expect(localStorage.getItem(BATCH_KEY)).toBeNull();
    expect(localStorage.getItem(LAST_KEY)).toBeNull();
  });

  it('follows the progress event while mounted only', async () => {
    await mountHost();
    expect(t.shell.listenerCount('dlsite-progress')).toBe(1);
    await act(() => t.shell.emit('dlsite-progress', { state: 'blocked', done: 1, total: 4 }));
    await flush();
    expect(t.client.getQueryData(queryKeys.dlsiteStatus())).toMatchObject({ state: 'blocked', done: 1 });
    t.view!.unmount();
    t.view = null;
    expect(t.shell.listenerCount('dlsite-progress')).toBe(0);
  });
});

describe('status line', () => {
  const set = (fields: Partial<ReturnType<typeof state>>, status: Record<string, unknown> | null) => {
    storeFetchState.setState(fields);
    if (status) t.client.setQueryData(queryKeys.dlsiteStatus(), readStoreStatus(status));
  };
  const batch = testBatch({ ids: [1], carry: { done: 2, fetched: 2, notFound: 0, failed: 0 }, left: 3 });
  const summary = { fetched: 2, notFound: 1, failed: 0, already: 0, cacheApplied: 2, noCode: 0 };
  it.each<[string, Partial<ReturnType<typeof state>>, Record<string, unknown> | null, string | RegExp, string]>([
    ['consent error', { error: 'DLSITE_CONSENT_REQUIRED', batch: { ...batch, paused: true } }, null, 'Consent needed for external info', 'error'],
    ['other error', { error: 'network down' }, null, "Couldn't get info", 'error'],
    ['paused', { batch: { ...batch, paused: true } }, { state: 'running', done: 1, total: 9 }, 'Info paused 2/5', 'warning'],
    ['blocked', { batch }, { state: 'blocked', done: 1, total: 4, blockedUntilMs: Date.UTC(2026, 11, 18, 3, 5) }, /^Source refused the request · retry at 12\/18, \d\d:\d\d( [AP]M)? · 3\/6$/, 'warning'],
    ['blocked without a time', {}, { state: 'blocked', done: 1, total: 4 }, 'Source refused the request · retry at … · 1/4', 'warning'],
    ['stalled', { batch }, { state: 'idle', done: 1, total: 4, lastError: 'timeout' }, 'No connection · stopped · 3/6', 'warning'],
    ['running', { batch }, { state: 'waiting', done: 1, total: 4 }, 'DLsite lookup 3/6', 'running'],
    ['collecting', { collecting: 'metadata', summary }, { state: 'idle' }, 'Preparing DLsite lookup…', 'running'],
    ['summary', { summary }, null, 'New DLsite lookups 3 · Saved info applied 2 · Not found 1', 'done'],
  ])('%s', async (_name, fields, status, expected, tone) => {
    set(fields, status);
    t.view = mount(<Line />, t.client);
    await flush();
    expect(line()?.textContent).toMatch(expected);
    expect(line()?.getAttribute('data-tone')).toBe(tone);
  });

  it('shows nothing while idle without a summary', async () => {
    set({}, IDLE);
    t.view = mount(<Line />, t.client);
    await flush();
    expect(line()).toBeNull();
  });
});

describe('dialog', () => {
  it('cannot start with nothing to look up unless a fresh lookup is asked for', async () => {
    storeFetchState.setState({
      asking: {
        ids: [],
        mode: 'fetch',
        missingOnly: true,
        refresh: true,
        consentRequired: false,
        sourcePreview: { ids: [4], recognized: 1, audio: 1, confirmedAudio: 1, saved: 1, unmatched: 2 },
      },
    });
    await mountHost();
    t.shell.settle('dlsite_status', { value: IDLE });
    const confirm = () => document.querySelector<HTMLButtonElement>('.store-dialog .is-primary')!;
    expect(confirm().disabled).toBe(true);
    expect(text()).toContain('No additional lookup is needed.');
    expect(text()).toContain('1 doujin audio work identified on DLsite');
    expect(text()).toContain('2 works without IDs are excluded from external lookup.');
    const box = document.querySelector<HTMLInputElement>('.store-dialog input[type="checkbox"]')!;
    expect(box.checked).toBe(false);
    await click(box);
    expect(confirm().disabled).toBe(false);
    expect(confirm().textContent).toBe('Look up DLsite again');
    // Consent was given: the fetch goes out at once, for the preview's works.
    await click(confirm());
    await flush();
    expect(t.shell.sent('set_dlsite_settings')).toEqual([]);
    expect(t.shell.settle('dlsite_fetch', { value: { queued: 1 } })).toMatchObject({ workIds: [4], missingOnly: false, refresh: true });
    await flush();
    t.shell.settle('dlsite_status', { value: { state: 'running', done: 0, total: 1 } });
    await flush();
    expect(state().batch).toMatchObject({ ids: [4], missingOnly: false });
  });

  it('ignores Escape while it works, and the button opens the fill page while lookups run', async () => {
    storeFetchState.setState({
      asking: { ids: [1], mode: 'consent', missingOnly: false, refresh: false, consentRequired: true, sourcePreview: null },
    });
    await mountHost();
    t.shell.settle('dlsite_status', { value: { state: 'running', done: 0, total: 2 } });
    await click(button(document.body, 'Agree'));
    const dialog = document.querySelector<HTMLElement>('.store-dialog')!;
    await act(() => dialog.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(state().asking).not.toBeNull();
    t.shell.settle('set_dlsite_settings', { value: { consented: true } });
    await flush();
    expect(state().asking).toBeNull();
    // Consent mode fetches nothing.
    expect(t.shell.sent('dlsite_fetch')).toEqual([]);

    t.view!.unmount();
    t.view = mount(<StoreFetchButton />, t.client);
    await flush();
    expect(text()).toBe('DLsite lookup 0/2');
    await click(document.querySelector('button')!);
    expect(viewStore.getState().toolPage).toBe('fill');
  });
});

describe('collecting works', () => {
  const page = (ids: number[], next: number | null) => ({
    value: { items: ids.map((id) => ({ id, rj_code: `RJ0100000${id}` })), next_offset: next },
  });

  it('reads pages of 128 until the given works are found, or the next offset stops growing', async () => {
    const given = collectWorks([3, 1]);
    await flush();
    t.shell.settle('list_works', page([1, 2], 128));
    await flush();
    expect(t.shell.settle('list_works', page([3, 4], 256))).toMatchObject({ offset: 128, limit: 128 });
    expect((await given).map((row) => row.id)).toEqual([1, 3]);

    const all = collectWorks(null);
    await flush();
    t.shell.settle('list_works', page([1, 2], 128));
    await flush();
    t.shell.settle('list_works', page([3], 128));
    expect((await all).map((row) => row.id)).toEqual([1, 2, 3]);
    expect(t.shell.pending('list_works')).toEqual([]);
    expect(await collectWorks([])).toEqual([]);
  });

  it('counts the works missing one kind of metadata', async () => {
    function Missing() {
      const missing = useMissingCount('circle');
      return <p data-count={missing.data ?? ''} />;
    }
    t.view = mount(<Missing />, t.client);
    await flush();
    expect(t.shell.settle('list_works', { value: { items: [], total: 12, next_offset: 1 } })).toEqual({
      filter: { query: '', root_id: null, kind: null, tag_id: null, favorite: false, needs_review: false, missing: 'circle' },
      offset: 0,
      limit: 1,
    });
    await flush();
    expect(document.querySelector('p[data-count]')?.getAttribute('data-count')).toBe('12');
  });
});
