import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { initialViewFields, viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { appStaysKey, EraseDialog } from './EraseDialog';
import { eraseState, openErase } from './eraseState';
import { LibraryMaintenance } from './LibraryMaintenance';
import { clearMaintenance } from './maintenanceState';
import { currentSection } from './sections';
import { SettingsDialog } from './SettingsDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const page = viewTestPage();

function installMaintenance(answers: Record<string, unknown> = {}) {
  const defaults: Record<string, unknown> = {
    list_exclude_patterns: [{ id: 1, pattern: 'sample' }],
    list_excluded: [],
    scan_snapshot: { skipped: 0, analysis_error: null },
    organize_batches: [],
    add_exclude_pattern: null,
    remove_exclude_pattern: null,
  };
  return installAnsweringShell((command, args) => {
    const answer = command in answers ? answers[command] : defaults[command];
    if (typeof answer === 'function') return (answer as (a: Record<string, unknown>) => unknown)(args);
    if (answer === undefined) throw new Error(`unexpected ${command}`);
    return answer;
  });
}

beforeEach(() => {
  viewStore.setState(initialViewFields());
  clearMaintenance();
  eraseState.setState({ open: false, phase: 'idle', error: null });
});

describe('the current section', () => {
  const place = (scrollTop: number, tops: number[]) => ({ scrollTop, clientHeight: 400, scrollHeight: 2000, tops });
  it.each([
    ['nothing scrolled', place(0, [0, 500, 900, 1300, 1800]), 'general'],
    ['a section reaches the line', place(480, [-480, 60, 420, 820, 1320]), 'subtitles'],
    ['a section just below the line', place(480, [-480, 65, 420, 820, 1320]), 'general'],
    ['the bottom, data still far below the line', place(1598, [-1598, -1100, -700, -300, 202]), 'data'],
    ['five pixels short of the bottom', place(1595, [-1595, -1100, -700, 10, 205]), 'library'],
  ] as const)('%s', (_name, at, section) => {
    expect(currentSection({ ...at, tops: [...at.tops] })).toBe(section);
  });
});

describe('SettingsDialog', () => {
  it('marks a chosen index entry current and records it', async () => {
    installMaintenance({
      translation_status: () => new Promise(() => {}),
      subtitle_pace: { speed: 'normal', reason: null },
      dlsite_settings: { consented: true, genres: false, allAgesOnly: false },
      dlsite_status: { state: 'idle', done: 0, total: 0 },
      'plugin:app|version': '1.2.3',
    });
    act(() => viewStore.getState().openSettings('library'));
    page.render(<SettingsDialog />);
    expect(await screen.findByText('Version 1.2.3')).toBeTruthy();
    const index = screen.getByRole('navigation', { name: 'Settings' });
    fireEvent.click(within(index).getByRole('button', { name: 'Data' }));
    expect(within(index).getByRole('button', { name: 'Data' }).getAttribute('aria-current')).toBe('true');
    expect(viewStore.getState().settingsSection).toBe('data');
    fireEvent.click(screen.getByRole('button', { name: 'Erase all app data…' }));
    expect(eraseState.getState()).toMatchObject({ open: true, phase: 'idle' });
  });
});

describe('EraseDialog', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'erase.appStaysLinux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'erase.appStaysWindows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'erase.appStaysMac'],
  ])('%s shows %s', (agent, key) => {
    expect(appStaysKey(agent)).toBe(key);
  });

  it('keeps the dialog usable after a failed erase, with the error', async () => {
    const shell = installMaintenance({
      erase_app_data: () => {
        throw new Error('EXCLUDED_GONE');
      },
    });
    act(openErase);
    page.render(<EraseDialog />);
    const dialog = screen.getByRole('alertdialog', { name: 'Erase all app data?' });
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Erase and quit' }));
    expect(await within(dialog).findByRole('alert')).toBeTruthy();
    expect(within(dialog).getByRole('alert').textContent).toBe('Folder or file no longer exists');
    expect(shell.sent('erase_app_data')).toHaveLength(1);
    expect((within(dialog).getByRole('button', { name: 'Erase and quit' }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('after a successful erase stays with every control disabled and cannot be closed', async () => {
    const shell = installMaintenance({ erase_app_data: null });
    act(openErase);
    page.render(<EraseDialog />);
    const dialog = screen.getByRole('alertdialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Erase and quit' }));
    await waitFor(() => expect(eraseState.getState().phase).toBe('done'));
    expect(within(dialog).getByRole('status').textContent).toBe('Erasing… quitting soon');
    for (const button of within(dialog).getAllByRole('button')) expect((button as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Erase and quit' }));
    expect(shell.sent('erase_app_data')).toHaveLength(1);
  });
});

describe('LibraryMaintenance', () => {
  it('adds a trimmed pattern, refuses a blank one and shows a pattern error decoded', async () => {
    let invalid = false;
    const shell = installMaintenance({
      add_exclude_pattern: () => {
        if (invalid) throw 'exclude_pattern_error {"error":"missing )","pattern":"("}';
        return null;
      },
    });
    page.render(<LibraryMaintenance />);
    await screen.findByText('sample');
    const field = screen.getByRole('textbox', { name: 'Text to skip' }) as HTMLInputElement;
    expect(field.placeholder).toBe('e.g. sample');
    expect(field.getAttribute('spellcheck')).toBe('false');
    const add = screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: '   ' } });
    expect(add.disabled).toBe(true);
    fireEvent.change(field, { target: { value: '  demo ' } });
    fireEvent.click(add);
    await waitFor(() => expect(field.value).toBe(''));
    expect(shell.sent('add_exclude_pattern')).toEqual([{ pattern: 'demo' }]);
    expect(shell.sent('list_exclude_patterns').length).toBe(2);
    invalid = true;
    fireEvent.change(field, { target: { value: '(' } });
    fireEvent.click(add);
    expect((await screen.findByRole('alert')).textContent).toBe("Skip pattern '(' invalid: Operation failed");
  });

  it('names the moves an undo could not put back and the works a layout left split', async () => {
    installMaintenance({
      organize_batches: [{ batch_id: 4, created_ms: 1, template: '{circle}/{title}', state: 'failed', moves: 2, done: 1 }],
      organize_batch: {
        batch_id: 4,
        template: '{circle}/{title}',
        state: 'failed',
        moves: [
          { seq: 0, kind: 'move_dir', work_id: 7, title: 'A', from: 'old/A', to: 'C/A', state: 'done', error: 'TARGET_EXISTS' },
          { seq: 1, kind: 'move_file', work_id: 8, title: 'B', from: 'b.mp3', to: 'C/B/b.mp3', state: 'undone' },
        ],
        skipped: [],
        split: [{ work_id: 8, title: 'B work', reason: 'FOLDER_WORK_SPLIT' }],
      },
    });
    page.render(<LibraryMaintenance />);
    fireEvent.click(await screen.findByRole('button', { name: 'View result' }));
    expect(await screen.findByText('1 move was not put back · the files are still where the layout moved them')).toBeTruthy();
    expect(screen.getByText('Works left in more than one folder (1)')).toBeTruthy();
    expect(screen.getByText('B work')).toBeTruthy();
    // A failed batch can be undone again once the place is free.
    expect(screen.getByRole('button', { name: 'Undo' })).toBeTruthy();
  });

  it('shows a restore failure decoded and still refreshes the lists', async () => {
    const shell = installMaintenance({
      list_excluded: [
        { id: 5, name: 'Old', path: '/x/Old', added_ms: 1, is_file: false, exists: false, inside_root: true },
      ],
      restore_excluded: () => {
        throw 'EXCLUDED_GONE';
      },
    });
    page.render(<LibraryMaintenance />);
    expect(await screen.findByText('Old · Not found now')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Restore to library' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Folder or file no longer exists');
    await waitFor(() => expect(shell.sent('list_excluded').length).toBe(2));
    expect(shell.sent('restore_excluded')).toEqual([{ id: 5 }]);
  });

  it('reports a missing-file check and removes only after the inline question', async () => {
    const shell = installMaintenance({
      clean_missing: (args: Record<string, unknown>) =>
        args.remove ? { checked: 3, missing: 1, restored: 0, removed: 1 } : { checked: 3, missing: 1, restored: 0, removed: 0 },
    });
    page.render(<LibraryMaintenance />);
    fireEvent.click(screen.getByRole('button', { name: 'Find missing files' }));
    expect(await screen.findByText('Checked 3 · missing 1 · back 0 · removed 0')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Remove from list…' }));
    expect(shell.sent('clean_missing')).toEqual([{ remove: false }]);
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(await screen.findByText('Checked 3 · missing 1 · back 0 · removed 1')).toBeTruthy();
    expect(shell.sent('clean_missing')).toEqual([{ remove: false }, { remove: true }]);
  });

  it('sends nothing when the folder choice is cancelled and reports unmatched imports', async () => {
    let chosen: string | null = null;
    const counts = { performers: 1, studios: 2, tags: 3, scenes: 4, images: 5 };
    const shell = installMaintenance({
      choose_directory: () => chosen,
      import_catalogue: { ...counts, unmatched: 2 },
      export_catalogue: counts,
    });
    page.render(<LibraryMaintenance />);
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    await waitFor(() => expect(shell.sent('choose_directory')).toEqual([{ title: 'Choose a folder to export to' }]));
    await act(async () => {});
    expect(shell.sent('export_catalogue')).toEqual([]);
    chosen = '/home/me/exchange';
    fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    expect(
      await screen.findByText('Imported · 2 unmatched · Performers 1 · studios 2 · tags 3 · videos 4 · images 5'),
    ).toBeTruthy();
    expect(shell.sent('import_catalogue')).toEqual([{ directory: '/home/me/exchange' }]);
  });

  it('lists what an import skipped', async () => {
    const counts = { performers: 1, studios: 0, tags: 0, scenes: 0, images: 0 };
    installMaintenance({
      choose_directory: () => '/home/me/exchange',
      import_catalogue: {
        ...counts,
        skipped: ['/home/me/exchange/tags/a.json: larger than 4 MiB, skipped', 'scene record 2: x'],
      },
    });
    page.render(<LibraryMaintenance />);
    fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    expect(await screen.findByText('2 files or values were skipped or left out:')).toBeTruthy();
    expect(screen.getByText('/home/me/exchange/tags/a.json: larger than 4 MiB, skipped')).toBeTruthy();
    expect(screen.getByText('scene record 2: x')).toBeTruthy();
  });

  it('shows unreadable files for a partial analysis', async () => {
    installMaintenance({ scan_snapshot: { skipped: 2, analysis_error: 'analysis_partial_image' } });
    page.render(<LibraryMaintenance />);
    expect(await screen.findByText('Skipped 2 unreadable files')).toBeTruthy();
  });
});
