import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { FilenameParseHost } from './FilenameParseHost';
import { parseDialogState, type ParseRoot } from './parseDialogState';

const ROOTS: ParseRoot[] = [
  { id: 1, name: 'Voices', depth: 0 },
  { id: 2, name: 'Night', depth: 1 },
];

const rows = (count: number) =>
  Array.from({ length: count }, (_, i) => ({
    media_id: i + 1,
    file_name: `Circle-2024-Mio-Track ${i + 1}.mp3`,
    title: `Track ${i + 1}`,
    date: '2024-01-01',
    rating: null,
    performers: ['Mio', 'Rin'],
    studio: 'Circle',
    tags: [],
  }));

function parseShell(answer: { scanned: number; matched: number; rowCount: number }) {
  return installAnsweringShell((command, args) => {
    if (command !== 'parse_filenames') throw `stub: no answer for ${command}`;
    const apply = (args.request as { apply: boolean }).apply;
    return { scanned: answer.scanned, matched: answer.matched, applied: apply ? answer.matched : 0, rows: rows(answer.rowCount) };
  });
}

const pattern = () => screen.getByRole('textbox', { name: 'File name pattern' }) as HTMLInputElement;
const previewButton = () => screen.getByRole('button', { name: 'Preview' }) as HTMLButtonElement;
const applyButton = () => screen.getByRole('button', { name: /^Apply to/ }) as HTMLButtonElement;

describe('filename-parsing dialog', () => {
  const page = viewTestPage();
  beforeEach(() => parseDialogState.getState().close());

  it('opens on the root with the start pattern and no results, and cannot preview a blank pattern', () => {
    page.render(<FilenameParseHost roots={ROOTS} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => parseDialogState.getState().open(ROOTS[1]));
    screen.getByRole('dialog', { name: 'Fill info from file names' });
    screen.getByText('Reads title, date, performers, studio and tags from file names in Night');
    expect(pattern().value).toBe('{title}{ext}');
    expect(pattern().getAttribute('spellcheck')).toBe('false');
    expect(screen.queryByRole('table')).toBeNull();
    expect([...document.querySelectorAll('.parse-fields code')].map((c) => c.textContent)).toEqual([
      '{title} {performer} {studio} {tag} {date} {yyyy} {mm} {dd} {yyyymmdd} {rating} {d} {i} {ext} {}',
      '{studio}-{date}-{performer}-{title}{ext}',
    ]);
    const options = [...screen.getByRole('combobox', { name: 'Folder' }).querySelectorAll('option')];
    expect(options.map((o) => o.textContent)).toEqual(['Voices', '\u00a0\u00a0Night']);

    fireEvent.change(pattern(), { target: { value: '   ' } });
    expect(previewButton().disabled).toBe(true);
  });

  it('previews on Enter with only the four request fields, and shows at most 60 rows', async () => {
    const shell = parseShell({ scanned: 900, matched: 700, rowCount: 500 });
    page.render(<FilenameParseHost roots={ROOTS} />);
    act(() => parseDialogState.getState().open(ROOTS[0]));
    fireEvent.change(pattern(), { target: { value: '{studio}-{date}-{performer}-{title}{ext}' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Capitalize title' }));
    await act(async () => fireEvent.submit(pattern().form!));
    expect(shell.sent('parse_filenames')).toEqual([
      { request: { pattern: '{studio}-{date}-{performer}-{title}{ext}', capitalize_title: true, root_id: 1, apply: false } },
    ]);
    screen.getByText('700 of 900 match (first 500 shown)');
    expect(document.querySelectorAll('tbody tr')).toHaveLength(60);
    const first = document.querySelector('tbody tr')!;
    expect([...first.querySelectorAll('td')].map((td) => td.textContent)).toEqual([
      'Circle-2024-Mio-Track 1.mp3',
      'Track 1',
      '2024-01-01',
      'Mio, Rin',
      'Circle',
      '',
    ]);
    expect(applyButton().textContent).toBe('Apply to 700');
  });

  it('keeps apply disabled after an apply until an edit, and keeps the pattern between openings', async () => {
    const shell = parseShell({ scanned: 3, matched: 2, rowCount: 2 });
    page.render(<FilenameParseHost roots={[ROOTS[0]]} />);
    act(() => parseDialogState.getState().open(ROOTS[0]));
    expect(screen.queryByRole('combobox')).toBeNull();
    fireEvent.change(pattern(), { target: { value: '{title}' } });
    await act(async () => fireEvent.click(previewButton()));
    screen.getByText('2 of 3 match');
    const refresh = vi.spyOn(page.client, 'invalidateQueries');
    await act(async () => fireEvent.click(applyButton()));
    expect(refresh.mock.calls.map(([filters]) => filters?.queryKey)).toEqual([['media'], ['works'], ['detail']]);
    expect(shell.sent('parse_filenames').map((args) => (args.request as { apply: boolean }).apply)).toEqual([false, true]);
    screen.getByText('Updated 2 items');
    expect(applyButton().disabled).toBe(true);

    fireEvent.change(pattern(), { target: { value: '{title}{ext}' } });
    expect(screen.queryByText('Updated 2 items')).toBeNull();
    expect(screen.queryByRole('button', { name: /^Apply to/ })).toBeNull();
    await act(async () => fireEvent.click(previewButton()));
    expect(applyButton().disabled).toBe(false);

    fireEvent.click(screen.getByRole('checkbox', { name: 'Capitalize title' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => parseDialogState.getState().open(ROOTS[0]));
    expect(pattern().value).toBe('{title}{ext}');
    expect((screen.getByRole('checkbox', { name: 'Capitalize title' }) as HTMLInputElement).checked).toBe(true);
    expect(screen.queryByRole('table')).toBeNull();
  });

  it('shows a failure decoded and stays usable', async () => {
    installAnsweringShell(() => {
      throw 'INVALID_PATTERN';
    });
    page.render(<FilenameParseHost roots={ROOTS} />);
    act(() => parseDialogState.getState().open(ROOTS[0]));
    await act(async () => fireEvent.click(previewButton()));
    expect(screen.getByRole('alert').textContent).not.toContain('INVALID_PATTERN');
    expect(previewButton().disabled).toBe(false);
  });
});
