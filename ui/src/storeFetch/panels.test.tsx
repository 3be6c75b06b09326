import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { queryKeys } from '../queryKeys';
import { readStoreStatus } from './records';
import { storeFetchState } from './state';
import { StoreCard } from './StoreCard';
import { StorePageLink } from './StorePageLink';
import { StoreSettingsSection } from './StoreSettingsSection';
import { button, click, flush, mount, testBatch as batch, useStoreTests } from './testShell';
import { WorkStoreInfo } from './WorkStoreInfo';

const t = useStoreTests({ staleTime: Infinity });
beforeEach(() => {
  t.client.setQueryData(queryKeys.dlsiteSettings(), { consented: true, genres: false, allAgesOnly: false });
});
const text = () => document.body.textContent ?? '';
const labels = () => [...document.querySelectorAll('button')].map((b) => b.textContent);
const setStatus = (status: Record<string, unknown>) =>
  t.client.setQueryData(queryKeys.dlsiteStatus(), readStoreStatus(status));
const show = async (node: React.ReactNode) => {
  t.view = mount(node, t.client);
  await flush();
};
const clipboard = (writeText: (text: string) => Promise<void>) =>
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });


describe('store card', () => {
  it.each([
    [1, 'about 1 min'],
    [25, 'about 2 min'],
  ])('estimates %i lookups left as "%s"', async (left, eta) => {
    setStatus({ state: 'running', done: 3, total: 3 + left });
    storeFetchState.setState({ batch: batch() });
    await show(<StoreCard />);
    expect(document.querySelector('.store-live')?.textContent).toBe(`DLsite lookup 3/${3 + left} · ${eta}PauseStop…`);
  });

  it('offers resume for a paused batch only when it remembers its works', async () => {
    setStatus({ state: 'idle', done: 0, total: 0 });
    storeFetchState.setState({ batch: batch({ paused: true, left: 4, carry: { done: 2, fetched: 2, notFound: 0, failed: 0 } }) });
    await show(<StoreCard />);
    expect(document.querySelector('.store-live')?.textContent).toBe('Info paused 2/6ResumeStop…');
    act(() => storeFetchState.setState({ batch: batch({ ids: null, paused: true, left: 4 }) }));
    expect(document.querySelector('.store-live')?.textContent).toBe('Info paused 0/4Stop…');
    await click(button(document.body, 'Stop…'));
    expect(storeFetchState.getState().stopAsk).toBe(true);
  });

  it('shows the error with a dismiss button, consent off with its enable button, and the last result', async () => {
    t.client.setQueryData(queryKeys.dlsiteSettings(), { consented: false, genres: false, allAgesOnly: false });
    storeFetchState.setState({
      error: 'DLSITE_CONSENT_REQUIRED',
      lastResult: { fetched: 1, notFound: 0, failed: 1, already: 0, cacheApplied: 0, noCode: 0, at: Date.UTC(2026, 0, 2, 3, 4) },
    });
    await show(<StoreCard />);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe('Consent needed for external infoClose');
    expect(text()).toContain('Last result New DLsite lookups 2 · failed 1');
    await click(button(document.body, 'Close'));
    expect(storeFetchState.getState().error).toBeNull();
    await click(button(document.body, 'Enable external info'));
    expect(storeFetchState.getState().asking).toMatchObject({ mode: 'consent', ids: [] });
  });
});

describe('settings section', () => {
  it('asks before turning genre tags off, not before turning them on', async () => {
    await show(<StoreSettingsSection open />);
    const box = () => document.querySelector<HTMLInputElement>('.store-settings input[type="checkbox"]')!;
    await click(box());
    await flush();
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(t.shell.settle('set_dlsite_settings', { value: { consented: true, genres: true } })).toEqual({ settings: { genres: true } });
    await flush();
    expect(box().checked).toBe(true);

    await click(box());
    expect(document.querySelector('[role="alertdialog"] h2')?.textContent).toBe('Remove genre tags from DLsite?');
    expect(t.shell.pending('set_dlsite_settings')).toHaveLength(0);
    await click(button(document.body, 'Remove'));
    await flush();
    t.shell.settle('set_dlsite_settings', { error: 'STORAGE_ERROR: busy' });
    await flush();
    expect(text()).toContain("Couldn't save");
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
  });

  it('withdraws consent after asking, which stops the batch', async () => {
    storeFetchState.setState({ batch: batch() });
    await show(<StoreSettingsSection open />);
    await click(button(document.body, 'Disable external info…'));
    expect(document.activeElement?.textContent).toBe('Cancel');
    await click(button(document.body, 'Turn off'));
    await flush();
    expect(t.shell.settle('set_dlsite_settings', { value: { consented: false } })).toEqual({ settings: { consented: false } });
    await flush();
    expect(storeFetchState.getState().batch).toBeNull();
    expect(text()).toContain('Off');
  });
});

describe('work store info', () => {
  const record = (fields: Record<string, unknown> = {}) => ({
    code: 'RJ01000007',
    state: 'ok',
    title: 'タイトル',
    fetchedMs: Date.UTC(2026, 4, 6, 7, 8),
    creators: [
      { role: 'voice_actor', name: 'A' },
      { role: 'voice_actor', name: 'B' },
      { role: 'scenario_editor', name: 'C' },
    ],
    ageCategory: 3,
    genres: ['x', 'y'],
    ...fields,
  });

  it('shows no lookup button for a work whose only code is not a store code', async () => {
    await show(<WorkStoreInfo workId={7} rjCode="VJ01000007" />);
    t.shell.settle('dlsite_work', { value: null });
    await flush();
    expect(text()).toBe("No RJ work ID · can't look up");
    expect(labels()).toEqual([]);
  });

  it('disables the lookup while the work is in the running batch', async () => {
    storeFetchState.setState({ batch: batch({ ids: [7] }) });
    setStatus({ state: 'running', done: 1, total: 3 });
    await show(<WorkStoreInfo workId={7} rjCode="RJ01000007" />);
    t.shell.settle('dlsite_work', { value: record() });
    await flush();
    expect(button(document.body, 'Refresh info').disabled).toBe(true);
    expect(text()).toContain('DLsite lookup 1/3');
    expect(text()).toContain('Voice actorA、B');
    expect(text()).toContain('OtherC');
    expect(text()).toContain('Age ratingAdult');
    expect(text()).toContain('Genresx · y');
    act(() => storeFetchState.setState({ batch: batch({ ids: [8] }) }));
    expect(button(document.body, 'Refresh info').disabled).toBe(false);
  });

  it('lists at most 6 editions and opens the one the library holds', async () => {
    const codes = Array.from({ length: 7 }, (_, i) => `RJ0200000${i}`);
    await show(<WorkStoreInfo workId={7} />);
    t.shell.settle('dlsite_work', { value: record({ translations: codes }) });
    await flush();
    expect([...document.querySelectorAll('.store-editions li')].map((li) => li.getAttribute('data-code'))).toEqual(codes.slice(0, 6));
    const lookups = t.shell.pending('list_works');
    expect(lookups.map((call) => (call.args.filter as { query: string }).query)).toEqual(codes.slice(0, 6));
    for (const [i] of lookups.entries())
      t.shell.settle('list_works', { value: { items: i === 2 ? [{ id: 40, rj_code: 'rj02000002', title: 'T', cover_id: 3 }] : [] } });
    await flush();
    expect(labels().filter((label) => label === 'Open this work')).toHaveLength(1);
  });
});

describe('store page link', () => {
  it('shows the address when neither opening nor copying works', async () => {
    clipboard(() => Promise.reject(new Error('denied')));
    await show(<StorePageLink code="RJ01000001" />);
    await click(button(document.body, 'Open DLsite page'));
    t.shell.settle('dlsite_open', { error: 'EXTERNAL_OPEN.start' });
    await flush();
    expect(document.querySelector('.store-page-address')?.textContent).toBe(
      'https://www.dlsite.com/maniax/work/=/product_id/RJ01000001.html',
    );
  });

  it('hides the copy hint after 5 s', async () => {
    const copied: string[] = [];
    clipboard(async (text) => void copied.push(text));
    await show(<StorePageLink code="RJ01000001" label="RJ01000001" />);
    await click(button(document.body, 'RJ01000001'));
    expect(t.shell.settle('dlsite_open', { error: 'EXTERNAL_OPEN.start' })).toEqual({ code: 'RJ01000001' });
    await flush();
    expect(copied).toEqual(['https://www.dlsite.com/maniax/work/=/product_id/RJ01000001.html']);
    expect(text()).toContain('Link copied · paste in a browser');
    await act(() => vi.advanceTimersByTimeAsync(4_900));
    expect(text()).toContain('Link copied');
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(text()).not.toContain('Link copied');
  });
});
