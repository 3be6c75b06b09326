import { act, fireEvent, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { FakeMediaElement } from '../playback/testing';
import { viewTestPage } from '../testing/viewPage';
import { captionAt, useCaptionClock } from './captionClock';
import { CaptionLine, captionPieces } from './CaptionLine';
import { offsetText, SyncControl } from './SyncControl';
import { displayCues, fetchTimeline, type TranscriptSentence } from './timeline';
import { TranscriptExportMenu } from './TranscriptExportMenu';

const sentence = (id: number, start: number, end: number, text = `line ${id}`, extra: Partial<TranscriptSentence> = {}) => ({
  id,
  start_ms: start,
  end_ms: end,
  display_start_ms: start,
  display_end_ms: end,
  text,
  translations: {},
  ...extra,
});

describe('caption clock', () => {
  const sentences = [
    sentence(1, 1000, 2000),
    sentence(2, 3000, 5000, 'two', {
      cues: [
        { display_start_ms: 3000, display_end_ms: 4000, text: 'two-a', translations: { ko: 'A' } },
        { display_start_ms: 4000, display_end_ms: 5000, text: 'two-b' },
      ],
    }),
  ];
  const cues = displayCues(sentences);

  it('splits sentences into their cues', () => {
    expect(cues.map((cue) => [cue.id, cue.part, cue.text, cue.translations])).toEqual([
      [1, 0, 'line 1', {}],
      [2, 0, 'two-a', { ko: 'A' }],
      [2, 1, 'two-b', {}],
    ]);
  });

  it.each([
    [500, null, -1],
    [1000, 'line 1', 0],
    [2000, null, 0], // the cue's end is not inside it; the drawer still follows line 1
    [2500, null, 0],
    [4000, 'two-b', 1],
    [9000, null, 1],
  ])('at %i ms shows %s and follows sentence %i', (p, text, follow) => {
    const clock = captionAt(cues, sentences, p);
    expect(clock.cue?.text ?? null).toBe(text);
    expect(clock.followIndex).toBe(follow);
  });

  it('follows the published element and takes the offset off', async () => {
    vi.useFakeTimers();
    try {
      const element = new FakeMediaElement();
      const holder = { current: null as HTMLMediaElement | null };
      const hook = renderHook(() => useCaptionClock(holder, sentences, 1000));
      expect(hook.result.current.cue).toBeNull();
      holder.current = element.asElement();
      element.currentTime = 2.5; // due at 1.5 s
      await act(() => vi.advanceTimersByTimeAsync(500));
      expect(hook.result.current.cue?.text).toBe('line 1');
      const before = hook.result.current;
      element.currentTime = 2.6;
      act(() => element.dispatchEvent(new Event('timeupdate')));
      expect(hook.result.current).toBe(before);
      element.currentTime = 4.2;
      act(() => element.dispatchEvent(new Event('seeked')));
      expect(hook.result.current.cue?.text).toBe('two-a');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('caption lines', () => {
  const pieces = (translations: Record<string, string>, targets: string[], view: 'source' | 'translation' | 'both', reserve = false) =>
    captionPieces({ text: 'こんにちは', translations }, targets, view, reserve).map((line) =>
      [line.lang, line.prefix, line.text, line.untranslated, line.pending].filter((part) => part !== null && part !== false),
    );

  it.each([
    ['translation view without translation', {}, ['ko'], 'translation', false, [['ja', 'こんにちは', true]]],
    ['translation view with one', { ko: '안녕' }, ['ko'], 'translation', false, [['ko', '안녕']]],
    ['source view', { ko: '안녕' }, ['ko'], 'source', false, [['ja', 'こんにちは']]],
    [
      'both with reserve, one of two translated',
      { en: ' ', zh: '你好' },
      ['zh', 'en'],
      'both',
      true,
      [['ja', 'こんにちは'], ['zh-Hans', '你好'], ['en', '', true]],
    ],
    [
      'two translations get their codes',
      { ko: '안녕', en: 'Hi' },
      ['en', 'ko'],
      'both',
      false,
      [['ja', 'こんにちは'], ['en', 'EN', 'Hi'], ['ko', 'KO', '안녕']],
    ],
  ] as const)('%s', (_name, translations, targets, view, reserve, expected) => {
    expect(pieces(translations, [...targets], view, reserve)).toEqual(expected);
  });

});

describe('caption pieces on a page', () => {
  const page = viewTestPage();
  afterEach(() => vi.useRealTimers());
  const wrap = (view: ReactNode) => page.render(view);

  it('shows markup in a line as text, marked untranslated', () => {
    const { container } = wrap(
      <CaptionLine source={{ text: '<img src=x onerror=alert(1)>' }} targets={['ko']} view="translation" />,
    );
    expect(container.querySelector('img')).toBeNull();
    const line = container.querySelector('[lang="ja"]')!;
    expect(line.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(line.classList.contains('untranslated')).toBe(true);
  });

  it.each([
    [1500, '+1.5s'],
    [0, '0.0s'],
    [-500, '\u22120.5s'],
  ])('writes offset %i as %s', (offset, text) => {
    expect(offsetText(offset)).toBe(text);
  });

  it('patches the cache at once and sends the offset, but never beyond 30 s', async () => {
    const shell = installAnsweringShell(() => null);
    page.client.setQueryData(['detail', 4], { media: { id: 4, subtitle_offset_ms: 29_500 } });
    const view = wrap(<SyncControl mediaId={4} offsetMs={29_500} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Subtitles 0.5 s later' })));
    expect(shell.sent('set_subtitle_offset')).toEqual([{ mediaId: 4, offsetMs: 30_000 }]);
    expect(page.client.getQueryData(['detail', 4])).toEqual({ media: { id: 4, subtitle_offset_ms: 30_000 } });
    view.unmount();
    wrap(<SyncControl mediaId={4} offsetMs={30_000} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Subtitles 0.5 s later' })));
    expect(shell.sent('set_subtitle_offset')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Reset subtitle timing' }).textContent).toBe('+30.0s');
  });

  it('cuts a very long transcript at 1,000 pages of 64 lines', async () => {
    let page = 0;
    installAnsweringShell((command) => {
      if (command !== 'list_transcript') return null;
      page += 1;
      const items = Array.from({ length: 64 }, (_, i) => sentence(page * 64 + i, (64_000 - page * 64 - i) * 10, 0));
      return { items, next_cursor: page };
    });
    const lines = await fetchTimeline(1, ['ko']);
    expect(lines).toHaveLength(64_000);
    expect(page).toBe(1000);
    expect(lines[0].start_ms).toBeLessThan(lines[1].start_ms);
  });

  it('exports in the shown languages and shows the saved file name for 4 s', async () => {
    vi.useFakeTimers();
    const shell = installAnsweringShell((command) => (command === 'export_transcript' ? '/home/u/Exports/track 1.vtt' : null));
    wrap(<TranscriptExportMenu mediaId={4} langs={['ko']} offsetMs={500} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Subtitle file (.vtt)' })));
    expect(shell.sent('export_transcript')).toEqual([{ mediaId: 4, format: 'vtt', langs: ['ko'], offsetMs: 500 }]);
    expect(screen.getByRole('status').textContent).toBe('Saved: track 1.vtt');
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('disables export and shows why while there are no lines', () => {
    wrap(<TranscriptExportMenu mediaId={4} langs={[]} offsetMs={0} blockReason={{ key: 'viewer.exportNoLines' }} />);
    expect(screen.getAllByRole('button').every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
    screen.getByText('No lines to export');
  });
});
