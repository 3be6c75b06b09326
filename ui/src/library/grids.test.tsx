import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { pickStore, viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { DuplicatesView, SIMILAR_POLL_MS } from './DuplicatesView';
import { MediaGrid } from './MediaGrid';
import { readWork, type ListFilter } from './records';
import { columnsFor, GRID_OVERSCAN_ROWS, noteFramePane, workRowHeight } from './layout';
import { pickOrOpen, wantsNextWorksPage, WORKS_PAGE_SIZE, WorksGrid } from './WorksGrid';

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
    ['the favorites', { favorite: true }, undefined, 'No favorite works yet'],
    ['an active filter', { favorite: true, kind: 'audio' }, undefined, 'No works match'],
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

describe('the duplicates page while files are compared', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  // Each step is one answer of the progress poll (a text is a failed poll);
  // the page follows it to the end and then reads the list again.
  it.each([
    ['a file hashed after the first look', [{ done: 1, total: 1 }]],
    ['a file whose first try fails and waits for its retry', [{ done: 0, total: 1 }, 'BUSY', { done: 0, total: 1 }, { done: 1, total: 1 }]],
    ['files hashed one by one', [{ done: 1, total: 3 }, { done: 3, total: 3 }]],
  ] as const)('%s: the note follows the count and the list comes when it is done', async (_, steps) => {
    vi.useFakeTimers();
    const answers: unknown[] = [...steps];
    const shell = installAnsweringShell((command) => {
      if (command === 'prepare_similar') return { done: 0, total: (steps.find((s) => typeof s === 'object') as { total: number }).total };
      if (command === 'similar_progress') {
        const next = answers.length > 1 ? answers.shift() : answers[0];
        if (typeof next === 'string') throw next;
        return next;
      }
      if (command === 'list_media') return EMPTY;
      throw `no answer for ${command}`;
    });
    page.render(<DuplicatesView filter={{ duplicates: true }} />);
    const note = () => document.querySelector('.grid-note')?.textContent ?? '';
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(note()).toMatch(/^Comparing files 0\/\d$/);
    // One poll a step; its answer reaches the page a moment later.
    let shown = note();
    for (const step of steps) {
      await act(() => vi.advanceTimersByTimeAsync(SIMILAR_POLL_MS));
      await act(() => vi.advanceTimersByTimeAsync(100));
      // A failed poll leaves the last count on the page.
      if (typeof step === 'object') shown = step.done < step.total ? `Comparing files ${step.done}/${step.total}` : 'No duplicates found';
      expect(note()).toBe(shown);
    }
    expect(shell.sent('similar_progress').length).toBe(steps.length);
    // The list is read once on opening and once more when the comparing ends.
    expect(shell.sent('list_media').length).toBe(2);
    // Done: the poll stops.
    await act(() => vi.advanceTimersByTimeAsync(SIMILAR_POLL_MS * 3));
    expect(shell.sent('similar_progress').length).toBe(steps.length);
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

describe('when the works grid asks for its next page', () => {
  // The width of the scroll area, so four to six columns, and the height of
  // the window.
  const windows = [600, 900, 1100].flatMap((width) => [700, 1100].map((height) => ({ width, height })));

  it('asks for one page at the start, whatever the columns', () => {
    for (const { width, height } of windows) {
      const columns = columnsFor(width);
      const lastVisible = Math.floor(height / workRowHeight(width, columns, false));
      expect(wantsNextWorksPage(lastVisible, columns, WORKS_PAGE_SIZE), `${width} x ${height}`).toBe(false);
    }
  });

  it('asks while a fast fling still has four frames to go before its rows pass the loaded works', () => {
    // A fling of 500 px a frame crosses about two rows a frame.
    for (const { width } of windows)
      for (const loaded of [WORKS_PAGE_SIZE, 2 * WORKS_PAGE_SIZE, 10 * WORKS_PAGE_SIZE]) {
        const columns = columnsFor(width);
        const rows = Math.ceil(loaded / columns);
        let first = 0;
        while (!wantsNextWorksPage(first, columns, loaded)) first += 1;
        expect(rows - (first + GRID_OVERSCAN_ROWS), `${columns} columns, ${loaded} loaded`).toBeGreaterThanOrEqual(4 * 2);
      }
  });
});

describe("the works grid's first frame", () => {
  const works = Array.from({ length: 60 }, (_, i) => ({ id: i + 1, title: `W${i + 1}` }));
  beforeEach(() => {
    installAnsweringShell((command) => {
      if (command === 'list_works') return { ...EMPTY, items: works, total: works.length };
      if (command === 'shelf_list') return [];
      throw `no answer for ${command}`;
    });
  });
  afterEach(() => {
    sized.forEach((name, i) => {
      const descriptor = saved[i];
      if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor);
      else Reflect.deleteProperty(HTMLElement.prototype, name);
    });
    noteFramePane();
  });

  // The page's frame before the first render: a pane of 1000 x 700.
  function frame(width: number, height: number) {
    const pane = document.createElement('main');
    pane.className = 'pane';
    Object.defineProperty(pane, 'clientWidth', { value: width });
    Object.defineProperty(pane, 'clientHeight', { value: height });
    document.body.append(pane);
    noteFramePane();
    pane.remove();
  }
  // Laid out, the grid's scroll area (the page's other elements stay unsized).
  const sized = ['clientWidth', 'clientHeight'] as const;
  const saved = sized.map((name) => Object.getOwnPropertyDescriptor(HTMLElement.prototype, name));
  function scrollArea(width: number, height: number) {
    sized.forEach((name, i) => {
      const inherited = saved[i]?.get;
      Object.defineProperty(HTMLElement.prototype, name, {
        configurable: true,
        get(this: HTMLElement) {
          if (this.classList.contains('grid-scroll')) return i === 0 ? width : height;
          return inherited ? inherited.call(this) : 0;
        },
      });
    });
  }
  const rows = () => document.querySelectorAll('[data-grid="works"] .grid-row').length;

  it('holds the rows in view of the frame, and the rows around them once it is drawn', async () => {
    frame(1000, 700);
    // The grid's scroll area: the pane but for the header above it.
    scrollArea(1000, 640);
    page.render(<WorksGrid filter={{}} />);
    await screen.findByText('W1');
    const height = parseFloat(document.querySelector<HTMLElement>('[data-grid="works"] .grid-row')!.style.height);
    expect(rows()).toBeLessThanOrEqual(Math.ceil(700 / height));
    await act(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    expect(rows()).toBeGreaterThanOrEqual(Math.ceil(640 / height) + GRID_OVERSCAN_ROWS);
  });
});
