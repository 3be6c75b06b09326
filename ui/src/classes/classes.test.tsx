import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { queryKeys } from '../queryKeys';
import { initialViewFields, viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { filterEntries, readClassifications } from './classifications';
import { ClassIndex } from './ClassIndex';
import { ClassTabs } from './ClassTabs';

const classifications = {
  voice_actor: [
    { id: 1, name: 'Aoi Sora', works: 3 },
    { id: 2, name: '  ', works: 5 },
    { id: 3, name: 'Mika', works: 0 },
    { id: 4, name: 'ÉLISE', works: 1 },
  ],
  circle: [{ id: 7, name: 'Moon Lab', works: 2 }],
  illustrator: [{ id: 9, name: 'Pen', works: 1 }],
  genre: [],
};

function classShell(answer: unknown = classifications, missing = 4) {
  return installAnsweringShell((command) => {
    if (command === 'library_classifications') return answer;
    if (command === 'list_works') return { items: [], total: missing };
    return null;
  });
}

describe('classes', () => {
  const page = viewTestPage();
  beforeEach(() => viewStore.setState(initialViewFields()));

  it('keeps only named entries with works, in index and total', async () => {
    expect(readClassifications(classifications).voice_actor.map((entry) => entry.id)).toEqual([1, 4]);
    classShell();
    const onTotal = vi.fn();
    page.render(<ClassIndex kind="voice_actor" onTotal={onTotal} />);
    await waitFor(() => expect(onTotal).toHaveBeenLastCalledWith(2));
    expect(screen.getAllByRole('button', { name: /work/ }).map((card) => card.textContent)).toEqual([
      'Aoi Sora3 works›',
      'ÉLISE1 work›',
    ]);
  });

  it.each([
    ['élise', [4]],
    ['  SORA ', [1]],
    ['zz', []],
  ])('filters by %j ignoring case', (filter, ids) => {
    const entries = readClassifications(classifications).voice_actor;
    expect(filterEntries(entries, filter, 'en').map((entry) => entry.id)).toEqual(ids);
  });

  it('filters the library by a chosen card and offers the works without one', async () => {
    const shell = classShell();
    page.render(<ClassIndex kind="voice_actor" />);
    fireEvent.change(await screen.findByRole('searchbox', { name: 'Search' }), { target: { value: 'aoi' } });
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    const missing = await screen.findByText('No voice actor');
    expect(missing.parentElement!.textContent).toContain('4');
    expect(shell.sent('list_works')[0]).toMatchObject({ offset: 0, limit: 1, filter: expect.objectContaining({ missing: 'voice_actor' }) });

    fireEvent.click(screen.getByRole('button', { name: /Aoi Sora/ }));
    expect(viewStore.getState()).toMatchObject({ personId: 1, personName: 'Aoi Sora', personRole: 'voice_actor', viewMode: 'work' });
    fireEvent.click(within(missing.parentElement!).getByRole('button', { name: 'View list' }));
    expect(viewStore.getState()).toMatchObject({ missing: 'voice_actor', personId: null });
  });

  it('shows no missing row for illustrators and says when nothing matches', async () => {
    const shell = classShell();
    page.render(<ClassIndex kind="illustrator" />);
    fireEvent.change(await screen.findByRole('searchbox'), { target: { value: 'nobody' } });
    expect(screen.getByText('Nothing grouped')).toBeTruthy();
    expect(shell.sent('list_works')).toEqual([]);
  });

  it('shows tabs for the kinds with entries and marks the current one', async () => {
    classShell();
    page.render(<ClassTabs />);
    const tabs = await screen.findByRole('navigation', { name: 'Categories' });
    expect(within(tabs).getAllByRole('button').map((tab) => tab.textContent)).toEqual([
      'All works',
      'Voice actors',
      'Circles',
      'Illustration',
    ]);
    expect(within(tabs).getByRole('button', { name: 'All works' }).getAttribute('aria-current')).toBe('page');
    fireEvent.click(within(tabs).getByRole('button', { name: 'Circles' }));
    expect(viewStore.getState().classIndex).toBe('circle');
    expect(within(tabs).getByRole('button', { name: 'Circles' }).getAttribute('aria-current')).toBe('page');
    expect(within(tabs).getByRole('button', { name: 'All works' }).getAttribute('aria-current')).toBeNull();
  });

  it('shows no tabs for a library without any classification', async () => {
    classShell({ voice_actor: [{ id: 2, name: '', works: 3 }], circle: [], illustrator: [], genre: [] });
    const { container } = page.render(<ClassTabs />);
    await waitFor(() => expect(page.client.getQueryState(queryKeys.classifications())?.status).toBe('success'));
    expect(container.innerHTML).toBe('');
  });
});
