import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewStore } from '../stores';
import { viewTestPage } from '../testing/viewPage';
import { PackCard } from './PackCard';
import { PackRow } from './PackRow';
import type { TranslationStatus } from './packs';
import { pack, translationStatus } from './testing';

function statusShell(status: TranslationStatus) {
  return installAnsweringShell((command) => {
    if (command === 'translation_status') return status;
    if (command === 'download_translation_pack') return null;
    throw 'stub: no answer';
  });
}

describe('pack card and pack row', () => {
  const page = viewTestPage();

  it('resumes a pack stopped part-way at once from the card', async () => {
    const shell = statusShell(translationStatus(pack('missing', 300, 900)));
    page.render(<PackCard />);
    const resume = await screen.findByRole('button', { name: 'Resume download (300 MB/900 MB)' });
    screen.getByText('Needed: translation pack');
    await act(async () => fireEvent.click(resume));
    expect(shell.sent('download_translation_pack')).toHaveLength(1);
  });

  it('shows progress with a cancel link while busy, and only the alert without a runtime', async () => {
    statusShell(translationStatus(pack('missing', 0, 500), pack('downloading', 250, 1000)));
    const view = page.render(<PackCard compact />);
    await screen.findByRole('progressbar', { name: 'Translation pack progress' });
    screen.getByText('Needed: speech-recognition pack + translation pack');
    // The compact card drops the summary when both packs count.
    expect(screen.queryByText('Speech recognition and translation both run on this device')).toBeNull();
    screen.getByRole('button', { name: 'Cancel' });
    view.unmount();

    page.client.clear();
    statusShell(translationStatus(pack('missing', 0, 500), null, { runtime_ready: false }));
    page.render(<PackCard />);
    expect((await screen.findByRole('alert')).textContent).toBe("Translation can't run on this device");
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('opens the subtitle settings from the pack row', async () => {
    statusShell(translationStatus(pack('installed', 0, 500)));
    let closed = 0;
    page.render(<PackRow onNavigate={() => closed++} />);
    await screen.findByText('Installed: translation pack · 500 MB');
    fireEvent.click(screen.getByRole('button', { name: 'Manage translation pack ›' }));
    expect(closed).toBe(1);
    expect(viewStore.getState()).toMatchObject({ settingsOpen: true, settingsSection: 'subtitles' });
  });
});
