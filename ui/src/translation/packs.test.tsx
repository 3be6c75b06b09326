import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../i18n';
import { PackDownloadButton } from './PackDownloadButton';
import { combinedPack, packProgressText, packStatusText, packTone, showPackText, type TranslationStatus } from './packs';
import { MB, pack, translationStatus } from './testing';

describe('combinedPack', () => {
  it.each([
    {
      name: 'an installed pack after the busy one does not count',
      status: translationStatus(pack('installed', 0, 500), pack('downloading', 400, 1000)),
      want: { state: 'downloading', percent: 40, done_bytes: 400 * MB, total_bytes: 1000 * MB, resumable: false },
    },
    {
      name: 'an installed pack before the busy one counts as done',
      status: translationStatus(pack('downloading', 100, 500), pack('installed', 0, 1000)),
      want: { state: 'downloading', percent: 73, done_bytes: 1100 * MB, total_bytes: 1500 * MB },
    },
    {
      name: 'a pack stopped part-way can resume',
      status: translationStatus(pack('missing', 300, 900)),
      want: { state: 'missing', percent: 33, resumable: true },
    },
    {
      name: 'a failed pack beside a missing one reports the failure',
      status: translationStatus(pack('failed', 0, 500, { error: 'PACK_NETWORK' }), pack('missing', 0, 1000)),
      want: { state: 'failed', error: 'PACK_NETWORK', total_bytes: 1500 * MB, resumable: false },
    },
    {
      name: 'all installed: every pack counts, full',
      status: translationStatus(pack('installed', 0, 500), pack('installed', 0, 1000)),
      want: { state: 'installed', percent: 100, total_bytes: 1500 * MB },
    },
    {
      name: 'without a total the percent is 0',
      status: translationStatus(pack('installing', 0, 0)),
      want: { state: 'installing', percent: 0 },
    },
  ])('$name', ({ status, want }) => {
    expect(combinedPack(status)).toMatchObject(want);
  });

  it('joins names and distinct licences of all packs', () => {
    const status = translationStatus(
      pack('installed', 0, 500, { name: 'Translate', license: 'MIT', revision: 'r7' }),
      pack('missing', 0, 1000, { name: 'Speech', license: 'MIT' }),
    );
    expect(combinedPack(status)).toMatchObject({ name: 'Speech + Translate', license: 'MIT', revision: 'r7' });
  });
});

describe('pack texts', () => {
  it.each([
    [translationStatus(pack('downloading', 100, 500)), { key: 'pack.downloading', params: { percent: 20, done: '100 MB', total: '500 MB' } }],
    [translationStatus(pack('verifying', 0, 500)), { key: 'pack.verifying' }],
    [translationStatus(pack('installed', 0, 500), null, { lines: 12, queued: 2, running: 1 }), { key: 'pack.installedWaiting', params: { lines: 12, waiting: 3 } }],
    [translationStatus(pack('installed', 0, 500), null, { lines: 12 }), { key: 'pack.installed', params: { lines: 12 } }],
    [translationStatus(pack('missing', 300, 900)), { key: 'pack.partial', params: { done: '300 MB', total: '900 MB' } }],
    [translationStatus(pack('missing', 0, 900)), { plain: '900 MB' }],
  ])('progress text %#', (status, want) => {
    expect(packProgressText(status)).toEqual(want);
  });

  it.each([
    [translationStatus(pack('downloading', 100, 500)), false, { key: 'status.packBusy', params: { percent: 20 }, names: ['pack.nameTranslation'] }, 'busy'],
    [translationStatus(pack('installed', 0, 500), null, { runtime_ready: false }), true, { key: 'translation.noRuntime' }, 'warn'],
    [translationStatus(pack('installed', 0, 500)), true, { key: 'status.packDone', params: { size: '500 MB' }, names: ['pack.nameTranslation'] }, 'ok'],
    [translationStatus(pack('installed', 0, 500)), false, { key: 'status.packInstalled', params: { size: '500 MB' }, names: ['pack.nameTranslation'] }, 'ok'],
    [translationStatus(pack('installed', 0, 500), null, { enabled: false }), false, { key: 'status.packOff', names: ['pack.nameTranslation'] }, 'warn'],
    [translationStatus(pack('failed', 0, 500)), false, { key: 'status.packFailed', names: ['pack.nameTranslation'] }, 'warn'],
    [translationStatus(pack('missing', 300, 900)), false, { key: 'status.packPartial', params: { done: '300 MB', total: '900 MB' }, names: ['pack.nameTranslation'] }, 'warn'],
    [translationStatus(pack('missing', 0, 900)), false, { key: 'status.packMissing', params: { size: '900 MB' }, names: ['pack.nameTranslation'] }, 'warn'],
  ])('status text and tone %#', (status, justDone, text, tone) => {
    expect(packStatusText(status, justDone)).toEqual(text);
    expect(packTone(status, justDone)).toBe(tone);
  });

  it('names each pack the combined state counts, with their own size', () => {
    const status = translationStatus(pack('missing', 0, 1130), pack('missing', 0, 580));
    const text = packStatusText(status, false);
    expect(text).toEqual({ key: 'status.packMissing', params: { size: '1.71 GB' }, names: ['pack.nameSpeech', 'pack.nameTranslation'] });
    const translator = { t: (key: string, params?: Record<string, unknown>) => `${key}${params ? JSON.stringify(params) : ''}` };
    expect(showPackText(translator as never, text)).toBe(
      'status.packMissing{"size":"1.71 GB","name":"pack.nameSpeech + pack.nameTranslation"}',
    );
    // Only the translation pack left: its own name and size.
    const left = translationStatus(pack('missing', 0, 1130), pack('installed', 0, 580));
    expect(packStatusText(left, false)).toEqual({ key: 'status.packMissing', params: { size: '1.13 GB' }, names: ['pack.nameTranslation'] });
  });
});

describe('PackDownloadButton', () => {
  afterEach(cleanup);

  const renderButton = (status: TranslationStatus, onDownload: () => void) =>
    render(
      <I18nProvider>
        <PackDownloadButton pack={combinedPack(status)} label="Get" onDownload={onDownload} />
      </I18nProvider>,
    );

  it('resumes a partial download at once', () => {
    localStorage.setItem('ui.locale', 'en');
    const onDownload = vi.fn();
    renderButton(translationStatus(pack('missing', 300, 900)), onDownload);
    fireEvent.click(screen.getByRole('button', { name: 'Get' }));
    expect(onDownload).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(/from the internet/)).toBeNull();
  });

  it('asks before a fresh download, and the question can be taken back', () => {
    localStorage.setItem('ui.locale', 'en');
    const onDownload = vi.fn();
    renderButton(translationStatus(pack('missing', 0, 900)), onDownload);
    fireEvent.click(screen.getByRole('button', { name: 'Get' }));
    expect(onDownload).not.toHaveBeenCalled();
    screen.getByText('Download 900 MB from the internet to this computer?');
    act(() => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })));
    fireEvent.click(screen.getByRole('button', { name: 'Get' }));
    fireEvent.click(screen.getByRole('button', { name: 'Download' }));
    expect(onDownload).toHaveBeenCalledTimes(1);
  });
});
