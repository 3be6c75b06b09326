import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { WorkInfoDialog } from './WorkInfoDialog';

const PEOPLE = {
  circle: { id: 1, name: 'Circle' },
  voice_actors: [{ id: 2, name: 'Aoi' }],
  illustrators: [],
  writers: [{ id: 3, name: 'Ren' }],
  composers: [],
  tags: [{ id: 9, name: 'rain' }],
  suggestions: 1,
};
const EVIDENCE = [
  { id: 41, field: 'voice_actor', value: 'Mio', source: 'file', detail: 'TPE1 Mio', confidence_bp: 8750, status: 'suggested' },
  { id: 42, field: 'writer', value: 'Ko', source: 'folder', detail: '', confidence_bp: 9000, status: 'accepted' },
  { id: 43, field: 'composer', value: 'Su', source: 'file', detail: 'TPE3 Su', confidence_bp: 9000, status: 'rejected' },
];

function backend(refuse: readonly string[] = []) {
  return installAnsweringShell((command) => {
    if (refuse.includes(command)) throw 'NAME_TOO_LONG';
    if (command === 'work_people') return PEOPLE;
    if (command === 'organize_evidence') return EVIDENCE;
    if (command === 'subtitle_summary') return { tracks: 2, ready: 0, wanted: 0, running: 0, transcribed: 0 };
    if (command === 'dlsite_work' || command === 'dlsite_status') return null;
    return null;
  });
}

describe('work information', () => {
  const page = viewTestPage();
  beforeEach(() => viewStore.getState().closeWorkInfo());

  const open = async (refuse: readonly string[] = []) => {
    const shell = backend(refuse);
    page.render(<WorkInfoDialog />);
    await act(async () => viewStore.getState().openWorkInfo(7, 'RJ01234567'));
    await screen.findByDisplayValue('Aoi');
    return shell;
  };
  const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

  it('saves split names, and only the changed fields, in display order', async () => {
    const shell = await open();
    fireEvent.change(field('Scenario'), { target: { value: 'Ren, Kai' } });
    fireEvent.change(field('Voice actor'), { target: { value: 'A、B，C,,D' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save' })));
    expect(shell.sent('set_work_field')).toEqual([
      { workId: 7, field: 'voice_actor', names: ['A', 'B', 'C', 'D'] },
      { workId: 7, field: 'writer', names: ['Ren', 'Kai'] },
    ]);
  });

  it('sends one field when only the writer changed', async () => {
    const shell = await open();
    fireEvent.change(field('Scenario'), { target: { value: 'Ko' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save' })));
    expect(shell.sent('set_work_field')).toEqual([{ workId: 7, field: 'writer', names: ['Ko'] }]);
  });

  it('labels and decides evidence rows; undo sends the opposite', async () => {
    const shell = await open();
    const row = (id: number) => document.querySelector<HTMLElement>(`[data-evidence-id="${id}"]`)!;
    await screen.findByText('Audio tag · 88%');
    expect(row(43).textContent).toContain('File name');
    await act(async () => fireEvent.click(row(42).querySelector('button')!));
    await act(async () => fireEvent.click(row(43).querySelector('button')!));
    expect(shell.sent('organize_decide')).toEqual([
      { evidenceId: 42, accept: false },
      { evidenceId: 43, accept: true },
    ]);
  });

  it('asks before closing over a typed but unsent tag', async () => {
    await open();
    fireEvent.change(screen.getByPlaceholderText('Add tags (comma-separated)'), { target: { value: 'night' } });
    fireEvent.keyDown(screen.getByPlaceholderText('Add tags (comma-separated)'), { key: 'Escape' });
    screen.getByText('Discard your changes?');
    expect(viewStore.getState().infoWorkId).toBe(7);
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(viewStore.getState().infoWorkId).toBeNull();
  });

  // An over-long name fails where it was typed: the message sits in that
  // field's section, the field is marked, and no other section shows it.
  it.each([
    ['a tag', 'add_work_tags', 'Tags', () => {
      fireEvent.change(screen.getByPlaceholderText('Add tags (comma-separated)'), { target: { value: 'x'.repeat(70) } });
      fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    }],
    ['a credit', 'set_work_field', 'Credits', () => {
      fireEvent.change(field('Scenario'), { target: { value: 'x'.repeat(70) } });
      fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    }],
  ] as const)('shows the error of %s beside its field', async (_, command, section, act_) => {
    await open([command]);
    await act(async () => act_());
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('Name too long · at most 64 characters');
    expect(alert.closest('section')?.getAttribute('aria-label')).toBe(section);
    expect(screen.getAllByRole('alert')).toHaveLength(1);
    if (command === 'add_work_tags')
      expect(screen.getByPlaceholderText('Add tags (comma-separated)').getAttribute('aria-invalid')).toBe('true');
  });
});
