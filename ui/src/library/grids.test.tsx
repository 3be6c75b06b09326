import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { pickStore, viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { DuplicatesView } from './DuplicatesView';
import { MediaGrid } from './MediaGrid';
import { readWork, type ListFilter } from './records';
import { pickOrOpen, WorksGrid } from './WorksGrid';

const page = viewTestPage();
const EMPTY = { items: [], total: 0, next_offset: null, next_cursor: null, prev_cursor: null, start_index: 0 };

function answerEmpty() {
  return installAnsweringShell((command) => {
    if (command === 'list_works' || command === 'list_media') return EMPTY;
    if (command === 'shelf_list') return [];
    if (command === 'prepare_similar' || command === 'similar_progress') return { total: 0, done: 0 };
    throw `no answer for ${command}`;
  });
}

describe('empty grids', () => {
  beforeEach(() => {
    answerEmpty();
  });

  it.each([
    ['the shelf view', {}, null, 'This shelf is empty · drag works here or use Add to shelf'],
    ['an active filter', { favorite: true }, undefined, 'No works match'],
    ['a work type', { work_type: 'ASMR' }, undefined, 'No works match'],
    ['a folder', { root_id: 3 }, undefined, 'No works in this folder'],
    // The search that narrows the page is named, with the way to clear it.
    ['a folder with a text', { root_id: 3, query: 'rain' }, undefined, /^No works match · “rain”/],
    ['nothing', {}, undefined, 'No works yet'],
  ] as const)('an empty works list in %s says so', async (_, filter, shelf, expected) => {
    page.render(<WorksGrid filter={filter as ListFilter} shelf={shelf} />);
    expect(await screen.findByText(expected)).toBeTruthy();
  });

  it('an empty works list while the library forms shows the forming note over skeleton rows', async () => {
    page.render(<WorksGrid filter={{}} forming />);
    expect(await screen.findByText('Grouping works…')).toBeTruthy();
    expect(screen.queryByText('No works yet')).toBeNull();
  });

  it.each([
    [true, 'Reading files…'],
    [false, 'No files'],
  ] as const)('an empty files list (forming %s) says "%s"', async (forming, text) => {
    page.render(<MediaGrid filter={{}} forming={forming} />);
    expect(await screen.findByText(text)).toBeTruthy();
  });

  // A search typed on one page narrows the others too: every page it
  // empties names it the same way, and its button clears it.
  it.each([
    ['works (Subtitled)', () => <WorksGrid filter={{ subtitle_ready: true, query: 'rain' }} />, 'No works match'],
    ['files', () => <MediaGrid filter={{ kind: 'audio', query: 'rain' }} />, 'No files'],
    ['duplicates', () => <DuplicatesView filter={{ duplicates: true, query: 'rain' }} />, 'No duplicates found'],
  ] as const)('an empty %s page names the search that narrows it', async (_, draw, text) => {
    act(() => viewStore.getState().setQuery('rain'));
    page.render(draw());
    const note = await screen.findByText((_, el) => el?.classList.contains('grid-note') === true && el.textContent?.startsWith(text) === true);
    expect(note.textContent).toBe(`${text} · “rain” Clear search`);
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(viewStore.getState().query).toBe('');
  });
});

describe('picking on the works grid', () => {
  const works = [1, 2, 3, 4, 5].map((id) => readWork({ id, title: `W${id}`, cover_id: id * 10 }));
  beforeEach(() => {
    pickStore.getState().clear();
    pickStore.getState().setMode(false);
    viewStore.getState().closeViewer();
  });

  it('Shift picks the range from the anchor over the loaded works', () => {
    pickOrOpen(works[1], { shift: false, toggle: true }, works);
    pickOrOpen(works[3], { shift: true, toggle: false }, works);
    expect(pickStore.getState().ids).toEqual([2, 3, 4]);
  });

  it('Ctrl or Meta, or selection mode, toggles; a plain click opens the work', () => {
    pickOrOpen(works[0], { shift: false, toggle: true }, works);
    pickOrOpen(works[0], { shift: false, toggle: true }, works);
    expect(pickStore.getState().ids).toEqual([]);
    pickStore.getState().setMode(true);
    pickOrOpen(works[2], { shift: false, toggle: false }, works);
    expect(pickStore.getState().ids).toEqual([3]);
    expect(viewStore.getState().viewerOpen).toBe(false);
    pickStore.getState().setMode(false);
    pickOrOpen(works[4], { shift: false, toggle: false }, works);
    expect(viewStore.getState()).toMatchObject({ viewerOpen: true, selectedWorkId: 5, selectedWorkCoverId: 50, selectedWorkTitle: 'W5' });
  });
});
