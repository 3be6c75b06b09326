import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '../ipc/testing';
import { spriteFrame, useSpriteHover, type SpriteMeta } from './spriteHover';

const SHEET: SpriteMeta = { columns: 9, rows: 9, cell_width: 160, cell_height: 90, count: 81 };
const answer = (token: string) => ({ asset: { token, url: `http://media.localhost/${token}` }, meta: SHEET });

describe('storyboard frames', () => {
  it('the pointer at half the width of a 9 x 9 sheet shows frame 40', () => {
    const { frame, style } = spriteFrame(0.5, SHEET);
    expect(frame).toBe(40);
    expect(style.backgroundPosition).toBe('-640px -360px');
    expect(style.backgroundSize).toBe('1440px 810px');
  });

  it.each([
    [-0.2, 0],
    [0, 0],
    [1, 80],
    [3, 80],
    [Number.NaN, 0],
  ])('fraction %f is clamped to frame %i', (fraction, frame) => {
    expect(spriteFrame(fraction, SHEET).frame).toBe(frame);
  });
});

describe('storyboard hover', () => {
  let shell: ReturnType<typeof installFakeShell>;
  function Card() {
    const hover = useSpriteHover(5, true);
    return <div data-testid="card" data-frame={hover.frame ?? ''} {...hover.handlers} />;
  }
  const calls = (command: string) => shell.calls.filter((call) => call.command === command);

  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => {
    cleanup();
    shell.uninstall();
  });

  it('releases a sheet that arrives after the pointer left and asks again on the next entry', async () => {
    const view = render(<Card />);
    const card = view.getByTestId('card');
    fireEvent.pointerEnter(card);
    fireEvent.pointerEnter(card);
    expect(calls('sprite_info')).toHaveLength(1);
    fireEvent.pointerLeave(card);
    await act(async () => calls('sprite_info')[0].resolve(answer('late')));
    expect(calls('release_playback').map((call) => call.args.token)).toEqual(['late']);

    fireEvent.pointerEnter(card);
    expect(calls('sprite_info')).toHaveLength(2);
    await act(async () => calls('sprite_info')[1].resolve(answer('kept')));
    expect(card.dataset.frame).toBe('0');
    expect(calls('release_playback')).toHaveLength(1);

    // held across leaving and entering again, released when the card goes
    fireEvent.pointerLeave(card);
    fireEvent.pointerEnter(card);
    expect(calls('sprite_info')).toHaveLength(2);
    view.unmount();
    expect(calls('release_playback').map((call) => call.args.token)).toEqual(['late', 'kept']);
  });

  it('ignores a failed request and asks again on the next entry', async () => {
    const view = render(<Card />);
    const card = view.getByTestId('card');
    fireEvent.pointerEnter(card);
    await act(async () => calls('sprite_info')[0].reject('SPRITE_MISSING'));
    fireEvent.pointerLeave(card);
    fireEvent.pointerEnter(card);
    expect(calls('sprite_info')).toHaveLength(2);
  });
});
