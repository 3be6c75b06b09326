import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useControlsAutoHide } from './useControlsAutoHide';

function Probe({ enabled }: { enabled: boolean }) {
  const auto = useControlsAutoHide(enabled);
  return (
    <div
      data-testid="dialog"
      className={[auto.hideTop ? 'hide-top' : '', auto.hideBottom ? 'hide-bottom' : ''].join(' ')}
      onPointerMove={auto.onPointerMove}
      onPointerLeave={auto.onPointerLeave}
      onKeyDown={auto.onKeyDown}
    >
      <input type="range" data-testid="seek" />
      <p data-testid="middle">body</p>
    </div>
  );
}

describe('controls auto-hide', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    window.innerHeight = 1000;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
  const classes = (el: HTMLElement) => el.className.trim().split(/\s+/).filter(Boolean).sort();

  it('hides both bars 2600 ms after enabling; a key shows them for 3000 ms', () => {
    const view = render(<Probe enabled />);
    const dialog = view.getByTestId('dialog');
    act(() => vi.advanceTimersByTime(2599));
    expect(classes(dialog)).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(classes(dialog)).toEqual(['hide-bottom', 'hide-top']);
    fireEvent.keyDown(dialog, { key: 'a' });
    expect(classes(dialog)).toEqual([]);
    act(() => vi.advanceTimersByTime(2999));
    expect(classes(dialog)).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(classes(dialog)).toEqual(['hide-bottom', 'hide-top']);
  });

  it('keeps the bottom bar shown while the pointer is over the seek bar', () => {
    const view = render(<Probe enabled />);
    const dialog = view.getByTestId('dialog');
    fireEvent.pointerMove(view.getByTestId('seek'), { clientY: 500 });
    act(() => vi.advanceTimersByTime(10_000));
    expect(classes(dialog)).toEqual(['hide-top']);
    // In the middle of the window both go after 700 ms.
    fireEvent.pointerMove(view.getByTestId('middle'), { clientY: 500 });
    act(() => vi.advanceTimersByTime(700));
    expect(classes(dialog)).toEqual(['hide-bottom', 'hide-top']);
    // Near the bottom edge the bottom bar shows for 2600 ms.
    fireEvent.pointerMove(view.getByTestId('middle'), { clientY: 900 });
    expect(classes(dialog)).toEqual(['hide-top']);
    act(() => vi.advanceTimersByTime(2600));
    expect(classes(dialog)).toEqual(['hide-bottom', 'hide-top']);
  });

  it('shows everything and runs no timer while disabled', () => {
    const view = render(<Probe enabled />);
    act(() => vi.advanceTimersByTime(3000));
    view.rerender(<Probe enabled={false} />);
    expect(classes(view.getByTestId('dialog'))).toEqual([]);
    fireEvent.pointerLeave(view.getByTestId('dialog'));
    act(() => vi.advanceTimersByTime(3000));
    expect(classes(view.getByTestId('dialog'))).toEqual([]);
  });
});
