import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clampMenu, ContextMenu } from './ContextMenu';
import { contextMenuState, type MenuItem } from './contextMenuState';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('clampMenu', () => {
  it.each([
    // requested point, menu size, window size → placed point
    [{ x: 100, y: 100 }, [200, 150], [1000, 800], { x: 100, y: 100 }],
    [{ x: 990, y: 790 }, [200, 150], [1000, 800], { x: 792, y: 642 }],
    [{ x: 2, y: -5 }, [200, 150], [1000, 800], { x: 8, y: 8 }],
    // A menu larger than the window keeps its top left corner inside.
    [{ x: 50, y: 50 }, [1200, 900], [1000, 800], { x: 8, y: 8 }],
  ])('places %o of size %o in %o at %o', (at, [w, h], [ww, wh], expected) => {
    expect(clampMenu(at, w, h, ww, wh)).toEqual(expected);
  });
});

describe('ContextMenu', () => {
  let container: HTMLDivElement;
  let root: Root;
  const chosen: string[] = [];
  const item = (id: string, extra: Partial<MenuItem> = {}): MenuItem => ({
    id,
    label: id,
    onSelect: () => chosen.push(id),
    ...extra,
  });
  const button = (id: string) => container.querySelector<HTMLButtonElement>(`button[data-menu-id="${id}"]`);
  const key = (name: string) =>
    act(() => {
      (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
    });
  const open = (items: MenuItem[]) => act(() => contextMenuState.getState().open(40, 40, items));

  beforeEach(() => {
    chosen.length = 0;
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    act(() => root.render(<ContextMenu />));
  });
  afterEach(() => {
    act(() => contextMenuState.getState().close());
    act(() => root.unmount());
    container.remove();
  });

  it('focuses the first enabled row and wraps the arrows over enabled rows only', () => {
    open([
      item('title', { header: true }),
      item('off', { disabled: true }),
      item('a'),
      item('b'),
      item('c', { disabled: true, separated: true, danger: true }),
    ]);
    expect(document.activeElement).toBe(button('a'));
    key('ArrowUp');
    expect(document.activeElement).toBe(button('b'));
    key('ArrowDown');
    expect(document.activeElement).toBe(button('a'));
    key('ArrowDown');
    key('ArrowDown');
    expect(document.activeElement).toBe(button('a'));
    expect(container.querySelectorAll('[role=separator]')).toHaveLength(1);
    expect(button('c')?.className).toContain('is-danger');
    expect(container.querySelector('.menu-heading')?.textContent).toBe('title');
  });

  it('closes only the submenu on Escape or ArrowLeft and returns the focus to its row', () => {
    open([item('top'), item('more', { children: [item('x', { disabled: true }), item('y'), item('z')] })]);
    key('ArrowDown');
    expect(document.activeElement).toBe(button('more'));
    key('ArrowRight');
    expect(document.activeElement).toBe(button('y'));
    key('ArrowUp');
    expect(document.activeElement).toBe(button('z'));
    key('Escape');
    expect(button('y')).toBeNull();
    expect(document.activeElement).toBe(button('more'));
    expect(contextMenuState.getState().at).not.toBeNull();
    key('Enter');
    expect(document.activeElement).toBe(button('y'));
    key('ArrowLeft');
    expect(document.activeElement).toBe(button('more'));
    key('Escape');
    expect(contextMenuState.getState().at).toBeNull();
    expect(container.querySelector('.context-menu')).toBeNull();
  });

  it('opens submenus by click (again closes) and hover, one per level; a row closes the menu before acting', () => {
    const seenOpen: boolean[] = [];
    open([
      item('one', { children: [item('one-a')] }),
      item('two', { children: [item('two-a')] }),
      { id: 'act', label: 'act', onSelect: () => seenOpen.push(contextMenuState.getState().at !== null) },
    ]);
    act(() => button('one')!.click());
    expect(button('one-a')).not.toBeNull();
    act(() => button('one')!.click());
    expect(button('one-a')).toBeNull();
    act(() => button('one')!.dispatchEvent(new PointerEvent('pointerover', { bubbles: true })));
    expect(button('one-a')).not.toBeNull();
    act(() => button('two')!.dispatchEvent(new PointerEvent('pointerover', { bubbles: true })));
    expect(button('one-a')).toBeNull();
    expect(button('two-a')).not.toBeNull();
    act(() => button('two-a')!.click());
    expect(chosen).toEqual(['two-a']);
    expect(contextMenuState.getState().at).toBeNull();
    open([{ id: 'act', label: 'act', onSelect: () => seenOpen.push(contextMenuState.getState().at !== null) }]);
    act(() => button('act')!.click());
    expect(seenOpen).toEqual([false]);
  });

  it.each([
    ['a window resize', () => window.dispatchEvent(new Event('resize'))],
    ['the window losing the focus', () => window.dispatchEvent(new Event('blur'))],
    ['a press outside', () => document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))],
  ])('closes on %s', (_name, happen) => {
    open([item('a')]);
    act(() => happen());
    expect(contextMenuState.getState().at).toBeNull();
  });

  it('stays open for a press inside, and an Escape handled elsewhere leaves it open', () => {
    open([item('a')]);
    act(() => button('a')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
    expect(contextMenuState.getState().at).not.toBeNull();
    act(() => {
      const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      event.preventDefault();
      document.body.dispatchEvent(event);
    });
    expect(contextMenuState.getState().at).not.toBeNull();
  });

  it('starts a fresh menu at each new position and suppresses the native menu', () => {
    open([item('more', { children: [item('inner')] })]);
    act(() => button('more')!.click());
    expect(button('inner')).not.toBeNull();
    act(() => contextMenuState.getState().open(60, 60, [item('more', { children: [item('inner')] })]));
    expect(button('inner')).toBeNull();
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    act(() => {
      button('more')!.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
  });

  it('opens 4 px below an element', () => {
    const element = document.createElement('button');
    vi.spyOn(element, 'getBoundingClientRect').mockReturnValue({ left: 30, bottom: 70 } as DOMRect);
    act(() => contextMenuState.getState().openAt(element, [item('a')]));
    expect(contextMenuState.getState().at).toEqual({ x: 30, y: 74 });
  });
});
