import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { LanguagePicker } from '../i18n';
import { initialViewFields, pickStore, viewStore, type ViewFields } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { pack, translationStatus } from '../translation/testing';
import { LibraryHeader, type LibraryHeaderProps } from './LibraryHeader';
import { installHeaderBackend, snapshotOf } from './testing';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const page = viewTestPage();
const ROOTS = [{ id: 4, name: 'Voices', available: true, group_id: null, depth: 0 }];

function renderHeader(props: Partial<LibraryHeaderProps> = {}) {
  return page.render(
    <>
      <LanguagePicker />
      <LibraryHeader
        total={5}
        libraryEmpty={false}
        snapshot={snapshotOf()}
        scopeRoots={[]}
        shelvesOn={false}
        roots={ROOTS}
        {...props}
      />
    </>,
  );
}

const title = () => document.querySelector('.header-title')?.textContent;
const set = (fields: Partial<ViewFields>) => act(() => viewStore.setState(fields));
const openOptions = () => fireEvent.click(screen.getByRole('button', { name: /^View & filters/ }));

beforeEach(() => {
  viewStore.setState(initialViewFields());
  pickStore.setState({ ids: [], mode: false, anchor: null, visible: [], note: null });
});

describe('LibraryHeader title and count', () => {
  it.each([
    ['all works', {}, 'All works'],
    ['adding a folder', { adding: true, rootId: 4 }, 'Add folder'],
    ['a class index', { classIndex: 'circle', personId: 2 }, 'Circles'],
    ['works without a genre', { missing: 'genre', tagId: 3 }, 'No genre'],
    ['an illustrator', { personId: 2, personRole: 'illustrator', personName: 'Ann' }, 'Illustration › Ann'],
    ['a voice actor', { personId: 2, personRole: 'voice_actor', personName: 'Mio' }, 'Voice actors › Mio'],
    ['a circle', { circleId: 1, circleName: 'Moon' }, 'Circles › Moon'],
    ['a tag', { tagId: 1, tagName: 'ASMR' }, 'Genres › ASMR'],
    ['a folder', { rootId: 4 }, 'Folders › Voices'],
    ['subtitled before favourites', { subtitleReady: true, favorite: true }, 'Subtitled'],
    ['duplicates before a kind', { duplicates: true, kind: 'video' }, 'Duplicates'],
    ['images', { kind: 'image' }, 'Images'],
  ] as const)('%s', async (_name, fields, text) => {
    installHeaderBackend();
    set(fields as Partial<ViewFields>);
    renderHeader();
    expect(title()).toBe(text);
  });

  it('shows no count on the Add folder page, which lists no works', () => {
    installHeaderBackend();
    set({ adding: true, rootId: 4 });
    renderHeader();
    expect(document.querySelector('.header-count')).toBeNull();
  });

  it('closes the More menu when Get info opens its dialog', async () => {
    installHeaderBackend();
    renderHeader();
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    const panel = screen.getByRole('group', { name: 'More' });
    fireEvent.click(within(panel).getByRole('button', { name: 'Get info' }));
    expect(screen.queryByRole('group', { name: 'More' })).toBeNull();
  });

  it('counts files, works or classes, and offers to clear a filter', async () => {
    installHeaderBackend();
    set({ favorite: true });
    renderHeader();
    expect(screen.getByText('5 works')).toBeTruthy();
    set({ viewMode: 'files' });
    expect(screen.getByText('5 files')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear filter' }));
    expect(viewStore.getState().favorite).toBe(false);
    expect(screen.queryByRole('button', { name: 'Clear filter' })).toBeNull();
    set({ classIndex: 'voice_actor' });
    expect(screen.getByText('5 people')).toBeTruthy();
  });

  it('binds search to the query with its scope, and disables it while the library is empty', async () => {
    installHeaderBackend();
    const view = renderHeader();
    const field = screen.getByRole('searchbox', { name: 'Search' }) as HTMLInputElement;
    expect(field.placeholder).toBe('Search titles and information');
    fireEvent.change(field, { target: { value: 'moon' } });
    expect(viewStore.getState().query).toBe('moon');
    fireEvent.change(screen.getByLabelText('Search in'), { target: { value: 'lines' } });
    expect(field.placeholder).toBe('Search lines (Japanese or subtitles)');
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(viewStore.getState().query).toBe('');
    view.unmount();
    renderHeader({ libraryEmpty: true });
    expect((screen.getByRole('searchbox') as HTMLInputElement).disabled).toBe(true);
    expect(screen.queryByText('5 works')).toBeNull();
    expect(document.querySelector('.activity-status, .class-tabs')).toBeNull();
  });

  it('switches its own words with the interface language at once', async () => {
    installHeaderBackend();
    renderHeader();
    expect(screen.getByRole('button', { name: 'Translate' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Language'), { target: { value: 'ja' } });
    expect(screen.getByRole('button', { name: '翻訳する' })).toBeTruthy();
    expect(screen.getByRole('button', { name: /^表示・絞り込み/ })).toBeTruthy();
    expect((screen.getByRole('searchbox') as HTMLInputElement).placeholder).toBe('タイトルや情報を検索');
  });
});

describe('LibraryOptions', () => {
  const types = [
    { work_type: 'SOU', label: 'Voice', works: 3 },
    { work_type: 'MOV', label: null, works: 1 },
  ];

  it('keeps a stored type the library no longer lists until it is changed', async () => {
    installHeaderBackend({ library_work_types: types });
    set({ workType: 'GONE' });
    renderHeader();
    openOptions();
    const select = screen.getByLabelText('Work type') as HTMLSelectElement;
    await waitFor(() => expect(select.options.length).toBe(4));
    expect([...select.options].map((o) => o.textContent)).toEqual(['All types', 'GONE', 'Voice (3)', 'MOV (1)']);
    expect(select.value).toBe('GONE');
    expect(document.querySelector('.library-options .header-badge')?.textContent).toBe('1');
    fireEvent.change(select, { target: { value: 'SOU' } });
    expect(viewStore.getState().workType).toBe('SOU');
    await waitFor(() => expect(select.options.length).toBe(3));
  });

  it('disables sort and type in the files view, keeping their values and the chips', async () => {
    installHeaderBackend({ library_work_types: types });
    set({ workType: 'SOU', workSort: 'release_desc', viewMode: 'files' });
    renderHeader();
    openOptions();
    const sort = screen.getByLabelText('Sort') as HTMLSelectElement;
    const type = screen.getByLabelText('Work type') as HTMLSelectElement;
    await waitFor(() => expect(type.value).toBe('SOU'));
    expect([sort.disabled, type.disabled, sort.value]).toEqual([true, true, 'release_desc']);
    const chips = document.querySelector('.header-chips') as HTMLElement;
    expect(within(chips).getByText('Type: SOU')).toBeTruthy();
    fireEvent.click(within(chips).getByText('Release date, newest'));
    expect(viewStore.getState().workSort).toBe('added');
    fireEvent.click(within(chips).getByText('Clear all'));
    expect(viewStore.getState().workType).toBeNull();
    expect(document.querySelector('.header-chips')).toBeNull();
  });

  it.each([
    ['the files view returns to works', {}, 'work'],
    ['duplicates keep the files view', { duplicates: true }, 'files'],
    ['a kind keeps the files view', { kind: 'audio' }, 'files'],
  ] as const)('reset filters: %s', async (_name, fields, mode) => {
    installHeaderBackend({ library_work_types: types });
    set({ workType: 'SOU', workSort: 'release_desc', viewMode: 'files', ...fields });
    renderHeader();
    openOptions();
    fireEvent.click(screen.getByRole('button', { name: 'Reset filters' }));
    const view = viewStore.getState();
    expect([view.workSort, view.workType, view.viewMode]).toEqual(['added', null, mode]);
  });

  it('saves all-ages through the store settings and shows a failure decoded', async () => {
    let fail = false;
    const shell = installHeaderBackend({
      set_dlsite_settings: (args: Record<string, unknown>) => {
        if (fail) throw new Error('database is locked');
        return { consented: true, genres: false, ...(args.settings as object) };
      },
    });
    renderHeader();
    openOptions();
    const box = (await screen.findByRole('checkbox', { name: 'All-ages only' })) as HTMLInputElement;
    await waitFor(() => expect(box.disabled).toBe(false));
    fireEvent.click(box);
    await waitFor(() => expect(box.checked).toBe(true));
    expect(shell.sent('set_dlsite_settings')).toEqual([{ settings: { allAgesOnly: true } }]);
    expect(screen.getByText('All ages only')).toBeTruthy();
    fail = true;
    fireEvent.click(box);
    expect(await screen.findByRole('alert')).toBeTruthy();
    expect(box.checked).toBe(true);
  });
});

describe('HeaderTranslateButton', () => {
  it('without picks starts picking in the works view with a hint', () => {
    installHeaderBackend();
    set({ viewMode: 'files' });
    renderHeader();
    fireEvent.click(screen.getByRole('button', { name: 'Translate' }));
    expect(viewStore.getState().viewMode).toBe('work');
    expect(pickStore.getState().mode).toBe(true);
    expect(pickStore.getState().note?.text).toEqual({ key: 'header.selectHint' });
  });

  it('is disabled in an index, a kind or duplicates without picks', () => {
    installHeaderBackend();
    set({ kind: 'audio' });
    renderHeader();
    const button = screen.getByRole('button', { name: 'Translate' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe('Select works in a work list to translate them.');
  });

  it('with the pack missing shows the pack card and does not start', async () => {
    const shell = installHeaderBackend({ translation_status: translationStatus(pack('missing', 0, 300)) });
    act(() => pickStore.setState({ ids: [7, 8] }));
    renderHeader();
    fireEvent.click(screen.getByRole('button', { name: 'Translate (2)' }));
    const dialog = await screen.findByRole('dialog');
    await within(dialog).findByText('Prepare the subtitle pack to start translating.');
    expect(dialog.querySelector('.pack-card')).toBeTruthy();
    expect(within(dialog).getByText('2 selected works')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Start translation' }));
    await act(async () => {});
    expect(shell.sent('prepare_subtitles')).toEqual([]);
  });

  it('with everything ready sends the works to the front and opens the queue', async () => {
    const status = translationStatus(pack('installed', 10, 10), null, { targets: ['ko', 'xx'] });
    const shell = installHeaderBackend({ translation_status: status });
    act(() => pickStore.setState({ ids: [7, 8] }));
    renderHeader();
    fireEvent.click(screen.getByRole('button', { name: 'Translate (2)' }));
    const dialog = await screen.findByRole('dialog');
    await within(dialog).findByText('Subtitle language: Korean · xx');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Start translation' }));
    await waitFor(() => expect(document.querySelector('.translate-confirm')).toBeNull());
    expect(shell.sent('prepare_subtitles')).toEqual([{ scope: { work_ids: [7, 8], front: true } }]);
    expect(shell.sent('set_subtitles_paused')).toEqual([{ paused: false }]);
    expect(pickStore.getState().note?.text).toEqual({ key: 'select.doneMake', params: { count: 2 } });
    const { subtitleMenuStore } = await import('../subtitles');
    expect(subtitleMenuStore.getState().open).toBe(true);
    act(() => subtitleMenuStore.getState().setOpen(false));
  });
});

describe('the tray button', () => {
  it('is absent while the shell reports no tray item', async () => {
    const shell = installHeaderBackend({ 'plugin:window|has_tray': false });
    renderHeader();
    await waitFor(() => expect(shell.sent('plugin:window|has_tray').length).toBe(1));
    await act(async () => {});
    expect(screen.queryByRole('button', { name: 'Hide to tray' })).toBeNull();
  });

  it('hides the window while a tray item is registered', async () => {
    const shell = installHeaderBackend({ 'plugin:window|has_tray': true });
    renderHeader();
    fireEvent.click(await screen.findByRole('button', { name: 'Hide to tray' }));
    expect(shell.sent('plugin:window|hide').length).toBe(1);
  });
});
