import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installAnsweringShell, installFakeShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { ImageView, fittedSize } from './ImageView';
import { PlayerExtras } from './PlayerExtras';
import { SpriteScrubber, spriteTile, tileStyle } from './SpriteScrubber';
import { TrackPopover } from './TrackPopover';
import { checkedSleepChoice, sleepRemaining } from './sleepChoice';
import type { SpriteMeta } from './useSprite';
import { waveformBars } from './waveformBars';

const META: SpriteMeta = { columns: 4, rows: 3, cell_width: 160, cell_height: 90, count: 10, step_ms: 2000 };
const spriteAnswer = (token: string) => ({ asset: { token, url: `media://localhost/${token}` }, meta: META });
const MIN = 60_000;

describe('player controls', () => {
  const page = viewTestPage();

  it.each([
    ['13 minutes', 13 * MIN, 15, 'minutes', 13],
    ['15 minutes and a second', 15 * MIN + 1000, 30, 'minutes', 16],
    ['exactly 15 minutes', 15 * MIN, 15, 'minutes', 15],
    ['more than the largest', 200 * MIN, 180, 'minutes', 200],
    ['half a minute', 30_000, 15, 'minutes', 1],
    ['nothing', 0, 15, 'seconds', 1],
  ])('reads a sleep timer with %s left', (_name, left, checked, unit, count) => {
    expect(checkedSleepChoice(left)).toBe(checked);
    expect(sleepRemaining(left)).toEqual({ unit, count });
  });

  it('checks the sleep entry that covers the time left and sets the rate and timer', () => {
    const playback = { rate: 1 as const, setRate: vi.fn(), sleepRemainingMs: 13 * MIN, setSleep: vi.fn() };
    const { rerender } = page.render(<PlayerExtras playback={playback} />);
    const sleep = screen.getByRole('button', { name: 'Sleep timer' });
    expect(sleep.textContent).toBe('13 min');
    expect(sleep.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(sleep);
    expect((screen.getByRole('radio', { name: '15 min' }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: 'off' }));
    expect(playback.setSleep).toHaveBeenCalledWith(null);
    fireEvent.click(screen.getByRole('radio', { name: '60 min' }));
    expect(playback.setSleep).toHaveBeenLastCalledWith(60);
    fireEvent.click(screen.getByRole('button', { name: 'Speed' }));
    fireEvent.click(screen.getByRole('radio', { name: '1.5×' }));
    expect(playback.setRate).toHaveBeenCalledWith(1.5);
    rerender(<PlayerExtras playback={{ ...playback, sleepRemainingMs: 0 }} />);
    expect(screen.getByRole('button', { name: 'Sleep timer' }).textContent).toBe('1 s');
  });

  it('lists two or more tracks with numbers and states and plays the chosen one', () => {
    const onSelect = vi.fn();
    const states = new Map<unknown, { state: string }>([
      [1, { state: 'ready' }],
      [2, { state: 'failed' }],
      [3, { state: 'transcribing' }],
    ]);
    const tracks = [
      { id: 1, title: 'A', track_number: 3 },
      { id: 2, title: 'B', track_number: null },
      { id: 3, title: 'C' },
      { id: 4, title: 'D' },
    ];
    const { rerender } = page.render(<TrackPopover tracks={tracks} states={states} currentId={1} onSelect={onSelect} />);
    fireEvent.click(screen.getByRole('button', { name: 'Tracks' }));
    const rows = screen.getAllByRole('listitem').map((row) => row.textContent);
    expect(rows).toEqual(['03ASubtitles ready', '02BTranscription failed', '03CPreparing subtitles', '04D']);
    fireEvent.click(screen.getByText('C'));
    expect(onSelect).toHaveBeenCalledWith(3);
    expect(screen.queryByRole('list')).toBeNull();
    rerender(<TrackPopover tracks={tracks.slice(0, 1)} currentId={1} onSelect={onSelect} />);
    expect(screen.queryByRole('button', { name: 'Tracks' })).toBeNull();
  });

  it('draws flat bars without peaks and minimal bars for silence', () => {
    expect(waveformBars([])).toHaveLength(120);
    const silent = waveformBars([0, 0, 0]);
    expect(silent.map((bar) => [bar.x, bar.y, bar.height])).toEqual([
      [0, 34, 2],
      [3, 34, 2],
      [6, 34, 2],
    ]);
    const loud = waveformBars([0.5, 1, 0.25]);
    expect(loud.map((bar) => bar.height)).toEqual([32, 64, 16]);
    expect(loud[1].y).toBe(3);
    expect(waveformBars([NaN, 1]).every((bar) => Number.isFinite(bar.y + bar.height))).toBe(true);
  });

  it.each([
    ['at 0 the first', 0, 0],
    ['within the sheet', 7_500, 3],
    ['past the end the last', 1e9, 9],
  ])('picks the sprite tile %s', (_name, ms, tile) => {
    expect(spriteTile(META, ms)).toBe(tile);
  });

  it('offsets the sheet to the tile', () => {
    expect(tileStyle(META, 6)).toEqual({ backgroundSize: '640px 270px', backgroundPosition: '-320px -90px' });
  });

  it('shows the hovered frame and releases a late sprite answer and the held one', async () => {
    const shell = installFakeShell();
    const sprites = () => shell.calls.filter((call) => call.command === 'sprite_info');
    const answer = async (index: number, value: unknown) => {
      await act(async () => sprites()[index].resolve(value));
    };
    const released = () => shell.calls.filter((call) => call.command === 'release_playback').map((c) => c.args.token);
    const view = (id: number) => (
      <SpriteScrubber mediaId={id} hasSprite duration={4000}>
        <input type="range" aria-label="position" />
      </SpriteScrubber>
    );
    const { rerender, unmount, container } = page.render(view(1));
    rerender(view(2));
    expect(sprites().map((call) => call.args)).toEqual([{ mediaId: 1 }, { mediaId: 2 }]);
    await answer(0, spriteAnswer('late'));
    expect(released()).toEqual(['late']);
    await answer(1, spriteAnswer('held'));
    const area = container.querySelector('.sprite-scrubber') as HTMLElement;
    area.getBoundingClientRect = () => ({ left: 100, width: 400 }) as DOMRect;
    fireEvent.pointerMove(area, { clientX: 600 });
    const frame = container.querySelector('.sprite-frame') as HTMLElement;
    expect(frame.style.backgroundImage).toContain('held');
    expect(frame.style.backgroundPosition).toBe('-160px -180px');
    expect(container.querySelector('.sprite-time')!.textContent).toBe('1:06:40');
    fireEvent.pointerLeave(area);
    expect(container.querySelector('.sprite-frame')).toBeNull();
    unmount();
    expect(released()).toEqual(['late', 'held']);
  });

  it('fits the image to the stage and zooms in steps between half and four times', async () => {
    expect(fittedSize({ width: 1600, height: 500 }, { width: 800, height: 500 }, 1)).toEqual({ width: 800, height: 250 });
    expect(fittedSize({ width: 1, height: 1 }, { width: 800, height: 500 }, 0.5)).toEqual({ width: 250, height: 250 });
    installAnsweringShell((command) =>
      command === 'prepare_playback'
        ? { url: 'media://localhost/x', token: 'x', mime: 'image/png', kind: 'image', playback_note: null }
        : null,
    );
    page.render(<ImageView mediaId={3} title="cover" />);
    const image = await screen.findByRole('img', { name: 'cover' });
    const zoomIn = screen.getByRole('button', { name: 'Zoom in' });
    const zoomOut = screen.getByRole('button', { name: 'Zoom out' });
    for (let i = 0; i < 20; i += 1) fireEvent.click(zoomIn);
    expect(zoomIn).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Reset zoom' }).textContent).toBe('400 %');
    fireEvent.click(screen.getByRole('button', { name: 'Reset zoom' }));
    expect(screen.getByRole('button', { name: 'Reset zoom' }).textContent).toBe('100 %');
    for (let i = 0; i < 20; i += 1) fireEvent.click(zoomOut);
    expect(zoomOut).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Reset zoom' }).textContent).toBe('50 %');
    fireEvent.error(image);
    expect(screen.getByText("Can't show this image")).toBeTruthy();
  });
});
