import { act, fireEvent, screen } from '@testing-library/react';
import { useRef, type RefObject } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { viewTestPage } from '../testing/viewPage';
import { createPictureGate, PICTURE_DWELL_MS, PICTURE_REST_MS, PictureGateContext, useGridPictureGate, type PictureGate } from './pictureGate';
import { readWork } from './records';
import { WorkCard } from './WorkCard';

const FRAME_MS = 16;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

// Scrolls `stepPx` every frame of `frameMs` for `ms`, the timers running
// between the frames.
function scroll(gate: PictureGate, ms: number, { stepPx = 500, frameMs = FRAME_MS } = {}) {
  for (let at = 0; at < ms; at += frameMs) {
    offset += stepPx;
    gate.scrolled(offset);
    vi.advanceTimersByTime(frameMs);
  }
}
let offset = 0;

describe('the picture gate', () => {
  it('lets a card ask at once while the grid rests, and again once a scroll is that long past', () => {
    const gate = createPictureGate(Date.now);
    expect(gate.resting()).toBe(true);
    gate.scrolled(100);
    expect(gate.resting()).toBe(false);
    vi.advanceTimersByTime(PICTURE_REST_MS - 1);
    expect(gate.resting()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(gate.resting()).toBe(true);
  });

  // A fling of 500 px a frame at 60 frames a second, and the same fling in
  // a browser that draws a frame every 70 ms: a card that stays longer than
  // the dwell still does not ask while the grid flies.
  it.each([FRAME_MS, 70])('opens no card during a fast fling (frames of %i ms), every waiting one together once it stops', (frameMs) => {
    const gate = createPictureGate(Date.now);
    scroll(gate, 2 * frameMs, { frameMs });
    const openedAt: number[] = [];
    const leave = gate.wait(() => openedAt.push(-1));
    for (let card = 0; card < 3; card += 1) {
      gate.wait(() => openedAt.push(Date.now()));
      scroll(gate, 3 * frameMs, { frameMs });
    }
    leave();
    scroll(gate, 2 * PICTURE_DWELL_MS, { frameMs });
    expect(openedAt).toEqual([]);
    const stopped = Date.now() - frameMs;
    vi.advanceTimersByTime(PICTURE_REST_MS);
    expect(openedAt).toEqual([stopped + PICTURE_REST_MS, stopped + PICTURE_REST_MS, stopped + PICTURE_REST_MS]);
  });

  it('while the grid scrolls slowly opens a card once it has stayed a moment, never one that passed', () => {
    const gate = createPictureGate(Date.now);
    const slowly = { stepPx: 10 };
    scroll(gate, 4 * FRAME_MS, slowly);
    const opened: string[] = [];
    const start = Date.now();
    gate.wait(() => opened.push(`stays ${Date.now() - start}`));
    const leave = gate.wait(() => opened.push('passes'));
    scroll(gate, 4 * FRAME_MS, slowly);
    leave();
    scroll(gate, 2 * PICTURE_DWELL_MS, slowly);
    expect(opened).toEqual([`stays ${PICTURE_DWELL_MS}`]);
  });

  it('opens a card that waited through a fling once the grid slows down', () => {
    const gate = createPictureGate(Date.now);
    scroll(gate, 2 * FRAME_MS);
    const open = vi.fn();
    gate.wait(open);
    scroll(gate, PICTURE_DWELL_MS);
    expect(open).not.toHaveBeenCalled();
    scroll(gate, FRAME_MS, { stepPx: 8 });
    scroll(gate, FRAME_MS, { stepPx: 8 });
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('opens nothing once closed', () => {
    const gate = createPictureGate(Date.now);
    gate.scrolled(100);
    const open = vi.fn();
    gate.wait(open);
    gate.close();
    vi.advanceTimersByTime(2 * PICTURE_DWELL_MS);
    expect(open).not.toHaveBeenCalled();
  });
});

describe("a grid's gate", () => {
  const page = viewTestPage();

  // The works grid's rows hold the gate and mount in the same commit as the
  // scroll area when the works were already loaded.
  it('hears the scroll area it mounted with', async () => {
    let gate: PictureGate | null = null;
    function Rows({ scrollRef }: { scrollRef: RefObject<HTMLDivElement> }) {
      gate = useGridPictureGate(scrollRef);
      return null;
    }
    function Area() {
      const scrollRef = useRef<HTMLDivElement>(null);
      return (
        <div ref={scrollRef} data-testid="area">
          <Rows scrollRef={scrollRef} />
        </div>
      );
    }
    page.render(<Area />);
    await act(() => vi.runAllTimersAsync());
    expect(gate!.resting()).toBe(true);
    fireEvent.scroll(screen.getByTestId('area'));
    expect(gate!.resting()).toBe(false);
  });
});

describe("a work card's picture", () => {
  const page = viewTestPage();
  const work = readWork({ id: 4, title: 'Rain', cover_id: 40 });

  function answerThumbnails() {
    return installAnsweringShell((command, args) => {
      if (command === 'prepare_thumbnail') {
        const token = `t-${(args as { mediaId: number }).mediaId}`;
        return { token, url: `http://media.localhost/${token}`, mime: 'image/png', kind: 'image', playback_note: null };
      }
      if (command === 'release_playback') return null;
      throw `no answer for ${command}`;
    });
  }
  const picture = () => document.querySelector('.card-picture img');
  const other = readWork({ id: 5, title: 'Wind', cover_id: 50 });
  // A card under `gate`, as a grid hands it one work after another.
  const gatedCard = (gate: PictureGate) => (shown: typeof work) => (
    <PictureGateContext.Provider value={gate}>
      <WorkCard work={shown} onPick={() => {}} />
    </PictureGateContext.Provider>
  );

  it('is asked for at once outside a grid', async () => {
    const shell = answerThumbnails();
    page.render(<WorkCard work={work} onPick={() => {}} />);
    await act(() => vi.runAllTimersAsync());
    expect(shell.sent('prepare_thumbnail')).toEqual([{ mediaId: 40 }]);
    expect(picture()?.getAttribute('src')).toBe('http://media.localhost/t-40');
  });

  it('is asked for only once the scrolling grid rests, and shown then', async () => {
    const shell = answerThumbnails();
    const gate = createPictureGate(Date.now);
    gate.scrolled(100);
    page.render(
      <PictureGateContext.Provider value={gate}>
        <WorkCard work={work} onPick={() => {}} />
      </PictureGateContext.Provider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(PICTURE_REST_MS - 1));
    expect(shell.sent('prepare_thumbnail')).toEqual([]);
    // Until it asks, the card draws its picture box without the icon.
    const box = () => screen.getByRole('button', { name: 'Open Rain' }).querySelector('.card-picture');
    expect(box()?.querySelector('.card-kind-icon')?.childElementCount).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(() => vi.runAllTimersAsync());
    expect(shell.sent('prepare_thumbnail')).toEqual([{ mediaId: 40 }]);
    expect(picture()?.getAttribute('src')).toBe('http://media.localhost/t-40');
  });

  // The grid hands a card on to another work as rows leave and enter.
  it('handed on to another work drops the first picture at once; it asks again at once at rest, else once the grid rests', async () => {
    const shell = answerThumbnails();
    const gate = createPictureGate(Date.now);
    const card = gatedCard(gate);
    const view = page.render(card(work));
    await act(() => vi.runAllTimersAsync());
    expect(picture()?.getAttribute('src')).toBe('http://media.localhost/t-40');

    gate.scrolled(500);
    view.rerender(card(other));
    expect(picture()).toBeNull();
    expect(screen.getByRole('button', { name: 'Open Wind' }).querySelector('.card-kind-icon')?.childElementCount).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(PICTURE_REST_MS - 1));
    expect(shell.sent('prepare_thumbnail')).toEqual([{ mediaId: 40 }]);
    expect(shell.sent('release_playback')).toHaveLength(1);
    await act(() => vi.runAllTimersAsync());
    expect(shell.sent('prepare_thumbnail')).toEqual([{ mediaId: 40 }, { mediaId: 50 }]);
    expect(picture()?.getAttribute('src')).toBe('http://media.localhost/t-50');

    view.rerender(card(work));
    expect(screen.getByRole('button', { name: 'Open Rain' }).querySelector('.card-kind-icon svg')).not.toBeNull();
    await act(() => vi.runAllTimersAsync());
    expect(shell.sent('prepare_thumbnail')).toEqual([{ mediaId: 40 }, { mediaId: 50 }, { mediaId: 40 }]);
    expect(picture()?.getAttribute('src')).toBe('http://media.localhost/t-40');
  });

  it('handed back during a fling to a work it once asked for, waits again', async () => {
    const shell = answerThumbnails();
    const gate = createPictureGate(Date.now);
    const card = gatedCard(gate);
    gate.scrolled(500);
    const view = page.render(card(work));
    await act(() => vi.runAllTimersAsync());
    expect(shell.sent('prepare_thumbnail')).toEqual([{ mediaId: 40 }]);
    gate.scrolled(1000);
    view.rerender(card(other));
    gate.scrolled(1500);
    view.rerender(card(work));
    expect(picture()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(PICTURE_REST_MS - 1));
    expect(shell.sent('prepare_thumbnail')).toEqual([{ mediaId: 40 }]);
    await act(() => vi.runAllTimersAsync());
    expect(shell.sent('prepare_thumbnail')).toEqual([{ mediaId: 40 }, { mediaId: 40 }]);
  });
});
