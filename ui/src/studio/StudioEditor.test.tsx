import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { StudioPage } from './StudioPage';
import { project } from './testProject';

const line = (span_id: number, fields: Record<string, unknown> = {}) => ({
  span_id,
  media_id: 100,
  track: 'Track 1',
  start_ms: 65_300,
  source: '雨の音',
  machine: 'The sound of rain',
  edit: null,
  note: null,
  locked: false,
  ...fields,
});

interface Backend {
  project?: Record<string, unknown>;
  lines?: unknown[];
  qa?: unknown[];
  answers?: Record<string, unknown>;
}

function editorShell(backend: Backend) {
  const state = { lines: backend.lines ?? [line(1)] };
  const shell = installAnsweringShell((command) => {
    if (backend.answers && command in backend.answers) return backend.answers[command];
    switch (command) {
      case 'studio_projects':
        return [backend.project ?? project(5)];
      case 'studio_lines':
        return state.lines;
      case 'studio_qa':
        return backend.qa ?? [];
      case 'studio_glossary':
        return [];
      default:
        return null;
    }
  });
  return { shell, state };
}

const flush = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const click = async (element: Element) => {
  await act(async () => void fireEvent.click(element));
  await flush();
};
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const field = () => screen.getByLabelText('Final') as HTMLTextAreaElement;

describe('studio editor', () => {
  const page = viewTestPage();
  beforeEach(() => {
    vi.useFakeTimers();
    viewStore.getState().openStudio({ projectId: 5 });
  });
  afterEach(() => vi.useRealTimers());

  const open = async () => {
    page.render(<StudioPage />);
    await flush();
  };

  it('polls an empty line list every 3 s and offers making subtitles meanwhile', async () => {
    const { shell, state } = editorShell({ lines: [] });
    await open();
    expect(screen.getByText('No lines')).toBeTruthy();
    const asked = shell.sent('studio_lines').length;
    await flush(3000);
    expect(shell.sent('studio_lines').length).toBe(asked + 1);
    await flush(3000);
    expect(shell.sent('studio_lines').length).toBe(asked + 2);
    await click(button('Make subtitles'));
    expect(shell.sent('prepare_subtitles')).toEqual([{ scope: { work_id: 7 } }]);
    expect(screen.getByRole('status').textContent).toBe('Making subtitles…');
    state.lines = [line(1)];
    await flush(3000);
    await flush(3000);
    expect(screen.queryByText('No lines')).toBeNull();
    expect(field().value).toBe('The sound of rain');
    const settled = shell.sent('studio_lines').length;
    await flush(9000);
    expect(shell.sent('studio_lines').length).toBe(settled);
  });

  it('shows track rows, times, the machine dash and the rows marked by their issues', async () => {
    editorShell({
      lines: [
        line(1),
        line(2, { start_ms: 3_727_000, machine: null, edit: 'Mine' }),
        line(3, { media_id: 101, track: 'Track 2' }),
      ],
      qa: [
        { span_id: 1, code: 'CPS', severity: 'error' },
        { span_id: 1, code: 'SHORT', severity: 'warning' },
        { span_id: 2, code: 'UNTRANSLATED', severity: 'warning' },
      ],
    });
    await open();
    const rows = [...document.querySelectorAll('tbody tr')];
    expect(rows.map((row) => row.getAttribute('data-span') ?? row.textContent)).toEqual(['Track 1', '1', '2', 'Track 2', '3']);
    const [, first, second] = rows;
    expect(first.className).toBe('has-error');
    expect(second.className).toBe('has-warning');
    expect(first.querySelector('.studio-time')!.textContent).toBe('1:05.3');
    expect(second.querySelector('.studio-time')!.textContent).toBe('1:02:07');
    expect(second.querySelector('.studio-machine')!.textContent).toBe('—');
    expect(first.querySelector('.studio-issues')!.textContent).toBe('reads too fast · too brief');
    expect(screen.getByText('1 error · 2 to review')).toBeTruthy();
  });

  it('reads the QA tally as errors and everything else to review', async () => {
    const qa = [
      ...[1, 2].map((span_id) => ({ span_id, code: 'EMPTY', severity: 'error' })),
      ...[3, 4, 5].map((span_id) => ({ span_id, code: 'CPS', severity: 'info' })),
    ];
    editorShell({ qa });
    await open();
    expect(screen.getByText('2 errors · 3 to review')).toBeTruthy();
    expect(screen.getAllByRole('link')).toHaveLength(5);
  });

  it.each([
    ['own work without errors', 'own_work', [], false],
    ['an error in QA', 'own_work', [{ span_id: 1, code: 'EMPTY', severity: 'error' }], true],
    ['only warnings', 'licensed', [{ span_id: 1, code: 'CPS', severity: 'warning' }], false],
    ['personal use', 'personal', [], true],
  ])('the pack button with %s is disabled: %s', async (_, rights, qa, disabled) => {
    editorShell({ project: project(5, { rights }), qa });
    await open();
    expect(button('Build sale pack').disabled).toBe(disabled);
  });

  it.each([
    ['x'.repeat(45), 3],
    ['x'.repeat(200), 6],
    ['', 2],
  ])('sizes the final field to its text', async (edit, rows) => {
    editorShell({ lines: [line(1, { edit })] });
    await open();
    expect(field().getAttribute('rows')).toBe(String(rows));
  });

  it('saves a dirty field on leaving, and the lock saves unsaved text with the flipped lock', async () => {
    const { shell } = editorShell({});
    await open();
    expect(field().value).toBe('The sound of rain');
    fireEvent.blur(field());
    expect(shell.sent('studio_edit')).toEqual([]);
    fireEvent.change(field(), { target: { value: 'Rain on the roof' } });
    await click(button('Lock'));
    expect(shell.sent('studio_edit')).toEqual([
      { projectId: 5, spanId: 1, text: 'Rain on the roof', note: null, locked: true },
    ]);
    expect(screen.getByText('Saved')).toBeTruthy();
    await flush(2000);
    expect(screen.queryByText('Saved')).toBeNull();
  });

  it('takes text changed from outside into an untouched row', async () => {
    const { state } = editorShell({});
    await open();
    state.lines = [line(1, { edit: 'Filled' })];
    await click(button('Fill drafts with machine translation'));
    expect(field().value).toBe('Filled');
  });

  it('applies nothing to the player when the TSV dialog is cancelled', async () => {
    const { shell } = editorShell({ answers: { studio_import_tsv: null } });
    await open();
    await click(button('Import TSV'));
    expect(shell.sent('studio_import_tsv')).toHaveLength(1);
    expect(shell.sent('studio_apply_player')).toEqual([]);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('imports a TSV, then applies it and notes both counts', async () => {
    const { shell } = editorShell({ answers: { studio_import_tsv: [4, 1], studio_apply_player: 9 } });
    await open();
    await click(button('Import TSV'));
    expect(shell.sent('studio_apply_player')).toEqual([{ projectId: 5 }]);
    expect(screen.getByRole('status').textContent).toBe('Imported 4 · ignored 1 · 9 lines applied to playback');
  });

  it('exports with the folder noted in the export card, and adds a term clearing the form even when it fails', async () => {
    const { shell } = editorShell({
      answers: { studio_export: { files: ['/out/a.srt', '/out/b.srt'] } },
    });
    await open();
    await click(screen.getByLabelText('With source'));
    await click(button('.srt'));
    expect(shell.sent('studio_export')).toEqual([{ projectId: 5, format: 'srt', bilingual: true }]);
    const card = screen.getByRole('heading', { name: 'Export' }).closest('section')!;
    expect(within(card).getByRole('status').textContent).toBe('2 files saved — /out');
    expect(button('Add').disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Source term'), { target: { value: '雨' } });
    fireEvent.change(screen.getByLabelText('Translation'), { target: { value: 'rain' } });
    await click(button('Add'));
    expect(shell.sent('studio_upsert_term')).toEqual([
      { projectId: 5, scope: 'work', source: '雨', target: 'rain', note: '' },
    ]);
    expect((screen.getByLabelText('Source term') as HTMLInputElement).value).toBe('');
  });

  it('deletes after confirming, with cancel focused, and returns to the list', async () => {
    const { shell } = editorShell({});
    await open();
    await click(button('Delete project…'));
    expect(document.activeElement).toBe(button('Cancel'));
    await click(button('Delete'));
    expect(shell.sent('studio_delete')).toEqual([{ projectId: 5 }]);
    expect(viewStore.getState().studio.projectId).toBeNull();
  });

  // A track with no text yet gives a file without a line: the note names it
  // (not for the table, which holds every line).
  it.each([
    ['srt', '1 file saved — /out · No subtitle text yet, so these files hold no line: Track 2'],
    ['tsv', '1 file saved — /out'],
  ])('names the tracks without text after a .%s export', async (format, expected) => {
    editorShell({
      lines: [
        line(1),
        line(2, { media_id: 200, track: 'Track 2', machine: null }),
        line(3, { media_id: 200, track: 'Track 2', machine: '', edit: ' ' }),
        line(4, { media_id: 300, track: 'Track 3', machine: null, edit: 'Mine' }),
      ],
      answers: { studio_export: { files: ['/out/x'] } },
    });
    await open();
    await click(button(`.${format}`));
    const card = screen.getByRole('heading', { name: 'Export' }).closest('section')!;
    expect(within(card).getByRole('status').textContent).toBe(expected);
  });
});
