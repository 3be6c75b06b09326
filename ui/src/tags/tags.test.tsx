import { fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { TagDecisionChip, type ItemTag } from './TagDecisionChip';

const suggested: ItemTag = { id: 31, source: 'suggested', namespace: 'siglip', key: 'sea', name: 'sea' };

describe('tag decision chip', () => {
  const page = viewTestPage();

  it('applies a suggestion against the item revision, closes and refreshes the item', async () => {
    const shell = installAnsweringShell(() => null);
    const refresh = vi.spyOn(page.client, 'invalidateQueries');
    page.render(<TagDecisionChip tag={suggested} mediaId={8} revision={4} />);
    fireEvent.click(screen.getByRole('button', { name: 'Choose tag Sea' }));
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Apply' })).toBeNull());
    expect(shell.sent('set_tag_decision')).toEqual([{ mediaId: 8, tagId: 31, accepted: true, expectedRevision: 4 }]);
    for (const queryKey of [['detail', 8], ['media'], ['smart-tags']])
      expect(refresh).toHaveBeenCalledWith({ queryKey });
  });

  it('keeps the chip and says the save failed when the revision moved', async () => {
    installAnsweringShell((command) => {
      if (command === 'set_tag_decision') throw new Error('REVISION_CONFLICT');
      return null;
    });
    page.render(<TagDecisionChip tag={{ ...suggested, namespace: 'user', key: 'x', name: 'Night' }} mediaId={8} revision={4} />);
    fireEvent.click(screen.getByRole('button', { name: 'Choose tag Night' }));
    fireEvent.click(screen.getByRole('button', { name: 'Ignore' }));
    expect((await screen.findByRole('alert')).textContent).toBe("Couldn't save");
    expect(screen.getByRole('button', { name: 'Apply' })).toHaveProperty('disabled', false);
  });

  it('shows a decided tag as a plain chip', () => {
    installAnsweringShell(() => null);
    page.render(<TagDecisionChip tag={{ ...suggested, source: 'manual' }} mediaId={8} revision={4} />);
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText('Sea')).toBeTruthy();
  });
});
