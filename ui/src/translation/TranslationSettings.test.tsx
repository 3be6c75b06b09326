import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { packDoneStore } from './packDoneStore';
import type { TranslationStatus } from './packs';
import { pack, translationStatus } from './testing';
import { TranslationSettings } from './TranslationSettings';

// The backend's status; a delete waits until the test lets it finish.
function settingsBackend(status: TranslationStatus) {
  const state = { status, finishDelete: null as null | ((error?: string) => void) };
  const shell = installAnsweringShell((command) => {
    switch (command) {
      case 'translation_status':
        return state.status;
      case 'external_translation_config':
        return { presets: [], provider: '', endpoint_url: '', model: '', has_key: false, has_endpoint: false, enabled: false };
      case 'delete_translation_pack':
        return new Promise((resolve, reject) => {
          state.finishDelete = (error) => {
            if (error) return reject(error);
            state.status = { ...state.status, pack: pack('missing', 0, 500), asr: { ...state.status.asr, pack: pack('missing', 0, 1000) } };
            resolve(null);
          };
        });
    }
    throw 'stub: no answer';
  });
  return { state, shell };
}

describe('TranslationSettings', () => {
  const page = viewTestPage();
  beforeEach(() => packDoneStore.setState({ done: false }));

  const renderSettings = async () => {
    page.render(<TranslationSettings open />);
    await screen.findByText('Delete translation pack');
  };
  const statusLine = () => document.querySelector('.translation-status-line')!.textContent;
  const askDelete = async () => {
    fireEvent.click(screen.getByText('Delete translation pack'));
    screen.getByText('Frees 1.50 GB · subtitles already made stay · download again to translate again');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Delete' })));
  };

  it('says what a delete freed once both packs are gone', async () => {
    const { state, shell } = settingsBackend(
      translationStatus(pack('installed', 0, 500), pack('installed', 0, 1000)),
    );
    await renderSettings();
    expect(statusLine()).toBe('Installed: speech-recognition pack + translation pack · 1.50 GB');
    await askDelete();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(statusLine()).toBe('Deleting…');
    expect(shell.sent('delete_translation_pack')).toHaveLength(1);
    await act(async () => state.finishDelete!());
    await waitFor(() => expect(statusLine()).toBe('Deleted · 1.50 GB freed'));
  });

  it('forgets the freed size when the delete fails, and shows why', async () => {
    const { state } = settingsBackend(translationStatus(pack('installed', 0, 500), pack('installed', 0, 1000)));
    await renderSettings();
    await askDelete();
    await act(async () => state.finishDelete!('PACK_IN_USE'));
    await waitFor(() => expect(statusLine()).toBe('Installed: speech-recognition pack + translation pack · 1.50 GB'));
    const alert = screen.getByRole('alert');
    expect(alert.textContent).not.toContain('PACK_IN_USE');
    expect(alert.textContent).not.toBe('');
  });

  it('shows the progress and only a cancel button while a pack downloads', async () => {
    settingsBackend(translationStatus(pack('downloading', 100, 500)));
    page.render(<TranslationSettings open />);
    await screen.findByText('Downloading 20% · 100 MB/500 MB');
    expect((screen.getByRole('progressbar', { name: 'Translation pack progress' }) as HTMLProgressElement).value).toBe(20);
    screen.getByRole('button', { name: 'Cancel' });
    expect(screen.queryByText('Delete translation pack')).toBeNull();
    expect(screen.queryByText('Install from file…')).toBeNull();
  });
});
