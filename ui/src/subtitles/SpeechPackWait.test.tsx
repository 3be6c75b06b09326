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

  const failedWith = (error: string) =>
    translationStatus(pack('missing', 0, 500), null, {
      asr: {
        enabled: true,
        default_enabled: false,
        active: false,
        unusable: false,
        pack: pack('failed', 10, 1000, { error }),
      },
    });

  it.each([
    // The network failure's detail is the reason; the pack is named once.
    ['PACK_NETWORK {"detail":"NET_OFFLINE"}', /^Speech-recognition pack download failed · (?!.*pack download failed)/],
    [
      'PACK_NETWORK.mirror {"detail":"NET_OFFLINE"}',
      /^Speech-recognition pack download failed \(mirror servers tried too\) · (?!.*pack download failed)/,
    ],
    ['PACK_NETWORK {"detail":"PACK_IN_USE"}', /^Speech-recognition pack download failed · /],
    ['PACK_INTEGRITY {"file":"ggml-large.bin"}', /^Speech-recognition pack download failed · /],
  ])('shows a failed download (%s) with its reason in words', async (error, want) => {
    await show(failedWith(error));
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toMatch(want);
    expect(alert.textContent).not.toMatch(/PACK_|NET_|Subtitle pack|Operation failed/);
  });
});
