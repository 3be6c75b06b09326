// The subtitle badge of a work card: preparing while tracks are worked on,
// waiting for the pack while nothing runs and the queue waits for the
// speech-recognition pack (read from the queue the header polls; the card
// asks for nothing itself).
import { screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { queryKeys } from '../queryKeys';
import { COLLAPSED_ROWS } from '../subtitles/queue';
import { viewTestPage } from '../testing/viewPage';
import { readWork } from './records';
import { WorkCard } from './WorkCard';

const page = viewTestPage();
const work = readWork({ id: 4, title: 'Rain', track_count: 3, subtitle_ready: 1, ai_status: 'PROCESSING' });
const queue = (extra: Record<string, unknown>) => ({ now: [], next: [], waiting_works: 1, library_rest: 0, paused: false, ...extra });

describe('a work card’s subtitle badge', () => {
  it.each([
    ['no queue read yet', null, 'Preparing 1/3'],
    ['a recogniser at work', queue({ now: [{ work_id: 4, media_id: 1, title: 'Rain', track: '01', stage: 'transcribe' }] }), 'Preparing 1/3'],
    ['waiting for the speech pack', queue({ waiting_for: 'speech_pack' }), 'Waiting for pack 1/3'],
    ['paused while waiting', queue({ waiting_for: 'speech_pack', paused: true }), 'Preparing 1/3'],
  ] as const)('%s', (_name, answer, text) => {
    if (answer) page.client.setQueryData(queryKeys.subtitleQueue(COLLAPSED_ROWS), answer);
    page.render(<WorkCard work={work} onPick={() => {}} />);
    expect(screen.getByText(text)).toBeTruthy();
  });
});
