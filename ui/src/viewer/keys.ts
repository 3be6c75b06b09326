// The viewer's keyboard: which action a key press asks for, given where
// the focus is.

export type ViewerKeyAction = 'close' | 'previous' | 'next' | 'captions' | 'toggle';

// Inside these the key belongs to the pop-over.
export const KEY_OWNERS = '.viewer-view-popover, .subtitle-settings, .track-popover, .player-popover, .tag-choice';

function isTextEntry(element: Element): boolean {
  const tag = element.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (element instanceof HTMLElement && element.isContentEditable) return true;
  return tag === 'INPUT';
}

const isRange = (element: Element) => element.tagName === 'INPUT' && (element as HTMLInputElement).type === 'range';

export function viewerKeyAction(key: string, target: Element | null): ViewerKeyAction | null {
  if (target?.closest(KEY_OWNERS)) return null;
  if (key === 'Escape') return 'close';
  const typing = target !== null && isTextEntry(target);
  if (key === ' ' || key === 'Spacebar') {
    if (target && isRange(target)) return 'toggle';
    if (typing || target?.closest('button')) return null;
    return 'toggle';
  }
  if (typing) return null;
  if (key === 'ArrowLeft') return 'previous';
  if (key === 'ArrowRight') return 'next';
  if (key === 'c' || key === 'C') return 'captions';
  return null;
}
