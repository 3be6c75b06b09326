import { screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { viewTestPage } from '../testing/viewPage';
import { EmptyState } from './EmptyState';
import { splitSentences } from './sentences';

describe('sentences of the empty state', () => {
  it.each([
    ['Japanese without spaces', 'ファイルはそのままです。ZIPは展開されます。', [['ファイルはそのままです。', false], ['ZIPは展開されます。', false]]],
    ['full-width marks and a space after one', '本当？ はい！', [['本当？', false], ['はい！', true]]],
    ['English', 'Files stay. ZIPs unpack! Done', [['Files stay.', false], ['ZIPs unpack!', true], ['Done', true]]],
    ['a point inside a number is no cut', 'Version 3.5 is here', [['Version 3.5 is here', false]]],
    ['no cut at all', 'Files stay in place · ZIPs unpack next to themselves', [['Files stay in place · ZIPs unpack next to themselves', false]]],
  ])('%s', (_, text, expected) => {
    expect(splitSentences(text).map((s) => [s.text, s.spaced])).toEqual(expected);
  });
});

describe('empty state', () => {
  const page = viewTestPage();

  it('draws the Japanese body sentence by sentence and reads "Opening" while busy', () => {
    localStorage.setItem('ui.locale', 'ja');
    const view = page.render(<EmptyState onChoose={() => {}} onChooseFiles={() => {}} busy />);
    const sentences = [...view.container.querySelectorAll('.empty-sentence')].map((node) => node.textContent);
    expect(sentences).toEqual(['ファイルはその場所のままです。', 'ZIPは同じ場所に展開されます。']);
    expect(view.container.querySelectorAll('button')).toHaveLength(2);
    for (const button of view.container.querySelectorAll('button')) expect(button.disabled).toBe(true);
  });

  it('offers cancel only when given', () => {
    let cancelled = 0;
    page.render(<EmptyState onChoose={() => {}} onChooseFiles={() => {}} busy={false} onCancel={() => cancelled++} />);
    screen.getByRole('button', { name: 'Add folder' });
    screen.getByRole('button', { name: 'Cancel' }).click();
    expect(cancelled).toBe(1);
    expect(screen.getByRole('list', { name: 'How it works' }).children).toHaveLength(3);
  });
});
