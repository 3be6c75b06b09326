import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { pack, translationStatus } from '../translation/testing';
import type { TranslationStatus } from '../translation';
import { SpeechPackWait } from './SpeechPackWait';

describe('SpeechPackWait', () => {
  const page = viewTestPage();

  const show = async (status: TranslationStatus) => {
    const shell = installAnsweringShell((command) => {
      if (command === 'translation_status') return status;
      return null;
    });
    page.render(<SpeechPackWait />);
    await waitFor(() => expect(shell.sent('translation_status').length).toBeGreaterThan(0));
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    return shell;
  };

  it('asks with the size of both packs before anything is downloaded, and a no leaves it', async () => {
    const shell = await show(translationStatus(pack('missing', 0, 500)));
    fireEvent.click(screen.getByRole('button', { name: 'Install speech recognition' }));
    // 1000 MB of speech pack and 500 MB of translation pack: both named.
    expect(screen.getByRole('group').textContent).toMatch(/the speech-recognition pack \+ translation pack \(1\.50 GB\)/);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(shell.sent('set_high_quality_asr')).toEqual([]);
    expect(shell.sent('download_translation_pack')).toEqual([]);
    expect(screen.getByRole('button', { name: 'Install speech recognition' })).toBeTruthy();
  });

  it('shows a failed download and its reason', async () => {
    await show(
      translationStatus(pack('missing', 0, 500), null, {
        asr: {
          enabled: true,
          default_enabled: false,
          active: false,
          unusable: false,
          pack: pack('failed', 10, 1000, { error: 'PACK_NETWORK {"detail":"PACK_IN_USE"}' }),
        },
      }),
    );
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toMatch(/^Speech-recognition pack download failed · /);
    expect(alert.textContent).not.toContain('PACK_');
  });
});
