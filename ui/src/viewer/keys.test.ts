import { describe, expect, it } from 'vitest';
import { viewerKeyAction } from './keys';

function element(html: string, selector: string): Element {
  const host = document.createElement('div');
  host.innerHTML = html;
  document.body.appendChild(host);
  return host.querySelector(selector)!;
}

describe('viewer keys', () => {
  it('maps keys to actions with the focus exceptions', () => {
    const range = element('<input type="range">', 'input');
    const text = element('<input type="text">', 'input');
    const button = element('<button>x</button>', 'button');
    const body = element('<div tabindex="0"></div>', 'div');
    const popover = element('<div class="player-popover"><button>1x</button></div>', 'button');
    const cases: [string, Element | null, string | null][] = [
      [' ', range, 'toggle'],
      [' ', button, null],
      [' ', text, null],
      [' ', body, 'toggle'],
      ['ArrowRight', range, null],
      ['ArrowLeft', body, 'previous'],
      ['ArrowRight', text, null],
      ['C', body, 'captions'],
      ['c', text, null],
      ['Escape', text, 'close'],
      ['Escape', popover, null],
      ['ArrowRight', popover, null],
      ['x', body, null],
    ];
    for (const [key, target, action] of cases) expect(viewerKeyAction(key, target), `${key} on ${target?.outerHTML}`).toBe(action);
  });
});
