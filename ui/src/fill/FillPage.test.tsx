import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { parseDialogState } from '../parse';
import { viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { FillPage } from './FillPage';

const suggestion = (id: number, confidence_bp: number) => ({
  id,
  work_title: `Work ${id}`,
  field: 'voice_actor',
  value: 'Mio',
  source: 'folder',
  confidence_bp,
});

// A backend whose suggestions leave the list once decided.
function fillShell(roots: unknown[]) {
  let pending = [suggestion(11, 8450), suggestion(12, 9999)];
  return installAnsweringShell((command, args) => {
    switch (command) {
      case 'list_roots':
        return roots;
      case 'organize_stats':
        return { works: 10, with_voice_actor: 4, with_circle: 5, voice_actors: 3, circles: 2 };
      case 'organize_suggestions':
        return pending;
      case 'organize_decide':
        pending = pending.filter((row) => row.id !== args.evidenceId);
        return null;
      case 'organize_analyze':
        return { works: 10, applied: 3, suggested: 2 };
      case 'auto_tag':
        return { scanned: 40, performers_linked: 1, studios_linked: 2, tags_linked: 3 };
      default:
        return null;
    }
  });
}

const buttonNamed = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('fill page', () => {
  const page = viewTestPage();
  beforeEach(() => {
    parseDialogState.getState().close();
    viewStore.getState().openToolPage('fill');
  });

  it('without roots disables the file tools but keeps re-reading and reviewing', async () => {
    const shell = fillShell([]);
    page.render(<FillPage />);
    await screen.findByText('Work 11');
    expect(buttonNamed('Fill info from file names…').disabled).toBe(true);
    expect(buttonNamed('Tag from folder names (all folders)').disabled).toBe(true);
    expect(buttonNamed('Re-read all works').disabled).toBe(false);
    screen.getByText('10 works · 4 with voice actors · 5 with circle · 3 voice actors · 2 circles');
    const row = document.querySelector('[data-evidence="11"]') as HTMLElement;
    expect(row.textContent).toContain('Voice actor: Mio');
    expect(row.textContent).toContain('Folder name · 85%');
    expect(document.querySelector('[data-evidence="12"]')?.textContent).toContain('100%');

    await act(async () => fireEvent.click(buttonNamed('Re-read all works')));
    expect(shell.sent('organize_analyze')).toEqual([{ workIds: null, force: true }]);
    await screen.findByText('Read 10 · applied 3 · suggested 2');
  });

  it('removes an accepted suggestion after the refresh', async () => {
    const shell = fillShell([{ id: 3, name: 'Voices', available: true, group_id: null, depth: 0 }]);
    page.render(<FillPage />);
    const row = (await screen.findByText('Work 11')).closest('li')!;
    await act(async () => fireEvent.click(within(row).getByRole('button', { name: 'Apply' })));
    expect(shell.sent('organize_decide')).toEqual([{ evidenceId: 11, accept: true }]);
    expect(screen.queryByText('Work 11')).toBeNull();
    screen.getByText('Work 12');
  });

  it('opens the parsing dialog on the first root and tags all works after asking', async () => {
    const shell = fillShell([
      { id: 3, name: 'Voices', available: true, group_id: null, depth: 0 },
      { id: 4, name: 'More', available: true, group_id: null, depth: 0 },
    ]);
    page.render(<FillPage />);
    await screen.findByText('Work 11');
    fireEvent.click(buttonNamed('Fill info from file names…'));
    expect(parseDialogState.getState().root).toEqual({ id: 3, name: 'Voices', depth: 0 });

    fireEvent.click(buttonNamed('Tag from folder names (all folders)'));
    const ask = screen.getByRole('alertdialog', { name: 'Tag all works by folder name?' });
    await act(async () => fireEvent.click(within(ask).getByRole('button', { name: 'Tag' })));
    expect(shell.sent('auto_tag')).toEqual([{ scope: {} }]);
    await screen.findByText('Tagged: 40 checked · performers 1 · studios 2 · tags 3');
    expect(screen.queryByRole('alertdialog')).toBeNull();

    fireEvent.click(buttonNamed('← Library'));
    expect(viewStore.getState().toolPage).toBeNull();
  });

  it('shows a failure in a dismissable banner', async () => {
    installAnsweringShell((command) => {
      if (command === 'organize_analyze') throw 'SCAN_IN_PROGRESS';
      return command === 'organize_suggestions' || command === 'list_roots' ? [] : null;
    });
    page.render(<FillPage />);
    await act(async () => fireEvent.click(buttonNamed('Re-read all works')));
    const banner = await screen.findByRole('alert');
    fireEvent.click(within(banner).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
