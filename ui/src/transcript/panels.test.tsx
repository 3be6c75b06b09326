import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installAnsweringShell } from '../ipc/testing';
import { FakeMediaElement } from '../playback/testing';
import { viewTestPage } from '../testing/viewPage';
import { pack, translationStatus } from '../translation/testing';
import { transcriptText } from './copyText';
import { MakeSubtitlesButton } from './MakeSubtitlesButton';
import { SubtitleSettingsPopover } from './SubtitleSettingsPopover';
import { followScrollTop, TranscriptDrawer } from './TranscriptDrawer';
import { setTranscriptView } from './displaySettings';

const line = (id: number, start: number, text: string, translations: Record<string, string> = {}) => ({
  id,
  start_ms: start,
  end_ms: start + 900,
  display_start_ms: start,
  display_end_ms: start + 900,
  text,
  translations,
});
const LINES = [line(1, 1000, 'いち', { ko: '일' }), line(2, 3000, 'に', { ko: '이', en: ' ' }), line(3, 65_000, 'さん')];

describe('transcript panels', () => {
  const page = viewTestPage();

  it.each([
    ['a row inside the zone', 300, 40, 0, null],
    ['a row above 15 %', 100, 40, 0, 0],
    ['a row below 70 %', 700, 40, 0, 400],
    ['a row far below', 2000, 40, 500, 1700],
  ])('follows %s', (_name, rowTop, rowHeight, scrollTop, expected) => {
    expect(followScrollTop(rowTop, rowHeight, scrollTop, 1000)).toBe(expected);
  });

  it('copies one block per line, with translations unless the view is the source', () => {
    expect(transcriptText(LINES, ['ko', 'en'], 'both')).toBe('いち\n일\n\nに\n이\n\nさん');
    expect(transcriptText(LINES, ['ko'], 'source')).toBe('いち\n\nに\n\nさん');
  });

  it('lists the lines, marks the followed one and seeks on a click', async () => {
    installAnsweringShell((command) =>
      command === 'translation_status' ? translationStatus(pack('installed', 5, 5)) : null,
    );
    setTranscriptView('translation');
    const element = new FakeMediaElement();
    element.currentTime = 3.5;
    const holder = { current: element.asElement() };
    page.render(<TranscriptDrawer mediaId={4} holder={holder} sentences={LINES} offsetMs={0} onClose={() => {}} />);
    await screen.findByText('일');
    const rows = screen.getAllByRole('listitem');
    expect(rows.map((row) => row.querySelector('.transcript-time')!.textContent)).toEqual(['0:01', '0:03', '1:05']);
    expect(rows[1].className).toBe('current');
    // Without a translation the Japanese line stands in, marked.
    expect(rows[2].querySelector('.untranslated')!.textContent).toBe('さん');
    fireEvent.click(rows[2].querySelector('button')!);
    expect(element.currentTime).toBe(65);
    fireEvent.wheel(screen.getByRole('list'));
    fireEvent.click(screen.getByRole('button', { name: 'To current line' }));
    expect(screen.queryByRole('button', { name: 'To current line' })).toBeNull();
  });

  it('searches page by page and says when nothing matches', async () => {
    const shell = installAnsweringShell((command, args) => {
      if (command === 'translation_status') return translationStatus(pack('installed', 5, 5));
      if (command !== 'list_transcript') return null;
      if (args.query === 'zzz') return { items: [], next_cursor: null };
      return args.cursor === null
        ? { items: [line(10, 0, 'first hit')], next_cursor: 'c1' }
        : { items: [line(11, 0, 'second hit')], next_cursor: null };
    });
    page.render(<TranscriptDrawer mediaId={4} holder={{ current: null }} sentences={LINES} offsetMs={0} onClose={() => {}} />);
    const box = screen.getByRole('searchbox', { name: 'Search lines' });
    fireEvent.change(box, { target: { value: 'hit' } });
    await screen.findByText('first hit');
    fireEvent.click(screen.getByRole('button', { name: 'More lines' }));
    await screen.findByText('second hit');
    expect(shell.sent('list_transcript').at(-1)).toEqual({ mediaId: 4, cursor: 'c1', query: 'hit', limit: 64, targets: ['ko'] });
    fireEvent.click(screen.getByRole('button', { name: 'To first lines' }));
    await screen.findByText('first hit');
    fireEvent.change(box, { target: { value: 'zzz' } });
    await screen.findByText('No matching lines');
  });

  it('asks for the item first, then its work, once at a time', async () => {
    const shell = installAnsweringShell(() => null);
    let started = 0;
    page.render(<MakeSubtitlesButton mediaId={4} workId={9} preparing={false} onStarted={() => started++} />);
    const button = screen.getByRole('button', { name: 'Make subtitles on this device' });
    await act(async () => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    await waitFor(() => expect(started).toBe(1));
    const asked = shell.log.filter((call) => ['prioritize_translation', 'prepare_subtitles'].includes(call.command));
    expect(asked).toEqual([
      { command: 'prioritize_translation', args: { mediaId: 4 } },
      { command: 'prepare_subtitles', args: { scope: { work_id: 9 } } },
    ]);
  });

  it.each([
    [{ tracks: 1, ready: 0, wanted: 1, running: 1, transcribed: 0 }, false, 'Transcribing…'],
    [{ tracks: 1, ready: 0, wanted: 1, running: 0, transcribed: 1, lines_done: 3, lines_total: 9 }, false, 'Translating 3/9'],
    [{ tracks: 1, ready: 0, wanted: 1, running: 0, transcribed: 1 }, true, 'Subtitles paused'],
  ])('shows progress while preparing (%o, paused %s)', async (summary, paused, text) => {
    installAnsweringShell((command) => {
      if (command === 'subtitle_summary') return summary;
      if (command === 'subtitle_queue') return { now: [], next: [], waiting_works: 0, library_rest: 0, paused };
      return null;
    });
    page.render(<MakeSubtitlesButton mediaId={4} workId={null} preparing />);
    await screen.findByText(text);
  });

  it.each([
    [{ tracks: 1, ready: 0, wanted: 1, running: 0, transcribed: 0 }, 'Waiting for the speech-recognition pack'],
    [{ tracks: 1, ready: 0, wanted: 1, running: 1, transcribed: 0 }, 'Transcribing…'],
  ])('says what a track waits for without a speech recogniser (%o)', async (summary, text) => {
    installAnsweringShell((command) => {
      if (command === 'subtitle_summary') return summary;
      if (command === 'subtitle_queue')
        return { now: [], next: [], waiting_works: 1, library_rest: 0, paused: false, waiting_for: 'speech_pack' };
      return null;
    });
    page.render(<MakeSubtitlesButton mediaId={4} workId={null} preparing />);
    await screen.findByText(text);
  });

  it.each([
    [true, 'Subtitle files found; they are read when subtitles are made'],
    [false, 'No lines yet'],
  ])('an empty list says whether subtitle files lie beside the track (%s)', async (files, text) => {
    const shell = installAnsweringShell((command) => {
      if (command === 'list_transcript') return { items: [], next_cursor: null, ...(files ? { subtitle_files: true } : {}) };
      if (command === 'translation_status') return translationStatus(pack('installed', 5, 5));
      return null;
    });
    const holder = { current: new FakeMediaElement().asElement() };
    page.render(<TranscriptDrawer mediaId={4} holder={holder} sentences={[]} offsetMs={0} onClose={() => {}} />);
    await waitFor(() => expect(shell.sent('list_transcript').length).toBeGreaterThan(0));
    await screen.findByText(text);
    expect(shell.sent('list_transcript')[0]).toMatchObject({ mediaId: 4, cursor: null, query: null });
  });

  it('offers to turn translation on when a translated view is chosen while it is off', async () => {
    const shell = installAnsweringShell((command) => (command === 'subtitle_own_state' ? { own: 0, parked: 0, machine: 0 } : null));
    const status = translationStatus(pack('installed', 5, 5), null, { enabled: false });
    setTranscriptView('source');
    page.render(
      <SubtitleSettingsPopover
        mediaId={4}
        workId={null}
        offsetMs={0}
        languages={[]}
        packInstalled
        status={status}
        canMake={false}
        failed
        onRetry={() => {}}
      />,
    );
    screen.getByText('Applies to all works');
    expect(screen.queryByRole('button', { name: 'Turn on translated subtitles' })).toBeNull();
    fireEvent.click(screen.getByRole('radio', { name: 'With original' }));
    expect(localStorage.getItem('transcript.view')).toBe('both');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Turn on translated subtitles' })));
    expect(shell.sent('set_translation')).toEqual([{ enabled: true }]);
    screen.getByRole('button', { name: 'Retry' });
  });
});
