import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { PackImportCard } from './PackImportCard';

const open = () => act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Open purchased pack…' })));

describe('pack import card', () => {
  const page = viewTestPage();

  it.each([
    [[], [], '“Night Rain” en 2/3 tracks found · 40 lines · 2 subtitle files'],
    [['Track 3', 'Bonus'], [], '“Night Rain” en 2/3 tracks found · 40 lines · 2 subtitle files — Tracks not found: Track 3, Bonus'],
    [[], ['tracks/2.en.srt'], '“Night Rain” en 2/3 tracks found · 40 lines · 2 subtitle files — Not imported, larger than 8 MiB: tracks/2.en.srt'],
  ])('reports the import (unmatched %j, too large %j)', async (unmatched, too_large, shown) => {
    installAnsweringShell(() => ({
      work_title: 'Night Rain',
      language: 'en',
      matched: 2,
      tracks: 3,
      lines: 40,
      files_written: 2,
      unmatched,
      too_large,
    }));
    page.render(<PackImportCard />);
    await open();
    expect(screen.getByRole('status').textContent).toBe(shown);
  });

  it('shows nothing when the file dialog is cancelled', async () => {
    installAnsweringShell(() => null);
    page.render(<PackImportCard />);
    await open();
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
