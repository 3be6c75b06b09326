import { QueryClient } from '@tanstack/react-query';
import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { queryKeys } from '../queryKeys';
import { viewTestPage } from '../testing/viewPage';
import { prefetchWaveforms, retryWaveform } from './useWaveform';
import { WaveformView } from './WaveformView';

describe('waveform', () => {
  const page = viewTestPage();

  it.each([
    ['a busy worker', 0, 'PREVIEW_BUSY', true],
    ['a busy worker after eight tries', 8, new Error('PREVIEW_BUSY'), false],
    ['another failure', 0, 'DECODE_FAILED', false],
  ])('retries %s only while allowed', (_name, failures, error, expected) => {
    expect(retryWaveform(failures, error)).toBe(expected);
  });

  it('warms the cache current item first, keeps what is cached, ignores errors and stops when the player moves on', async () => {
    const shell = installAnsweringShell((command, args) => {
      if (command === 'prefetch_waveform') {
        if (args.mediaId === 3) throw new Error('boom');
        return args.mediaId !== 4;
      }
      if (command === 'peek_waveform') return { peaks: [args.mediaId], duration_ms: 1000 };
      return null;
    });
    const client = new QueryClient();
    client.setQueryData(queryKeys.waveform(5), { peaks: [9], duration_ms: 1 });
    await prefetchWaveforms(client, 2, [1, 2, 3, 4, 5], () => true);
    expect(shell.sent('prefetch_waveform').map((a) => a.mediaId)).toEqual([2, 1, 3, 4, 5]);
    expect(shell.sent('peek_waveform').map((a) => a.mediaId)).toEqual([2, 1]);
    expect(client.getQueryData(queryKeys.waveform(1))).toEqual({ peaks: [1], duration_ms: 1000 });
    expect(client.getQueryData(queryKeys.waveform(5))).toEqual({ peaks: [9], duration_ms: 1 });

    let left = 1;
    shell.log.length = 0;
    await prefetchWaveforms(new QueryClient(), 7, [7, 8, 9], () => left-- > 0);
    expect(shell.sent('prefetch_waveform').map((a) => a.mediaId)).toEqual([7]);
    expect(shell.sent('peek_waveform')).toEqual([]);
  });

  it('draws silence without NaN, clips the accent copy to the played share and seeks on a click', () => {
    const onSeek = vi.fn();
    const { container } = page.render(
      <WaveformView peaks={[0, 0, 0, 0]} failed position={30} duration={120} onSeek={onSeek} />,
    );
    expect(container.innerHTML).not.toContain('NaN');
    expect(container.querySelector('clipPath rect')!.getAttribute('width')).toBe('3');
    expect(screen.getByText("Couldn't draw waveform")).toBeTruthy();
    const svg = container.querySelector('svg')!;
    svg.getBoundingClientRect = () => ({ left: 10, width: 200 }) as DOMRect;
    fireEvent.click(svg, { clientX: 60 });
    expect(onSeek).toHaveBeenCalledWith(30);
  });
});
