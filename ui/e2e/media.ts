// Media fixtures made at test time with sox and ffmpeg, and the route that
// answers media addresses from them (with byte ranges, as media elements
// ask for them).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page, Route } from 'playwright-core';

// Where media addresses point in the tests (allowed by the page's policy).
export const MEDIA_ORIGIN = 'http://media.localhost';

export interface MediaFile {
  path: string;
  mime: string;
}

export interface MediaFixtures {
  tone: MediaFile; // 2 s, 440 Hz, mono WAV (sox)
  toneMp3: MediaFile; // the same tone as MP3 (ffmpeg)
  clip: MediaFile; // 1 s, 64×48 test picture, VP8 WebM (ffmpeg)
  cover: MediaFile; // 64×64 PNG (ffmpeg)
  dispose(): void;
}

function run(program: string, args: string[]): void {
  execFileSync(program, args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

export function makeMediaFixtures(): MediaFixtures {
  const dir = mkdtempSync(join(tmpdir(), 'corvale-ui-media-'));
  const at = (name: string) => join(dir, name);
  const ffmpeg = (args: string[]) => run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
  run('sox', ['-n', '-r', '44100', '-c', '1', '-b', '16', at('tone.wav'), 'synth', '2', 'sine', '440']);
  ffmpeg(['-i', at('tone.wav'), '-codec:a', 'libmp3lame', '-b:a', '64k', at('tone.mp3')]);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10', '-t', '1', '-c:v', 'libvpx', '-b:v', '100k', at('clip.webm')]);
  ffmpeg(['-f', 'lavfi', '-i', 'color=c=orange:size=64x64', '-frames:v', '1', at('cover.png')]);
  return {
    tone: { path: at('tone.wav'), mime: 'audio/wav' },
    toneMp3: { path: at('tone.mp3'), mime: 'audio/mpeg' },
    clip: { path: at('clip.webm'), mime: 'video/webm' },
    cover: { path: at('cover.png'), mime: 'image/png' },
    dispose: () => rmSync(dir, { recursive: true, force: true }),
  };
}

async function answer(route: Route, file: MediaFile, chunkBytes: number): Promise<void> {
  const body = readFileSync(file.path);
  const headers: Record<string, string> = {
    'Content-Type': file.mime,
    'Accept-Ranges': 'bytes',
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Expose-Headers': 'Content-Range, Accept-Ranges',
  };
  const range = /^bytes=(\d*)-(\d*)$/.exec(route.request().headers()['range'] ?? '');
  if (!range || (range[1] === '' && range[2] === '')) {
    await route.fulfill({ status: 200, headers, body });
    return;
  }
  let start: number;
  let end: number;
  if (range[1] === '') {
    start = Math.max(0, body.length - Number(range[2]));
    end = body.length - 1;
  } else {
    start = Number(range[1]);
    end = range[2] === '' ? body.length - 1 : Math.min(Number(range[2]), body.length - 1);
  }
  end = Math.min(end, start + chunkBytes - 1);
  if (start >= body.length || start > end) {
    await route.fulfill({ status: 416, headers: { 'Content-Range': `bytes */${body.length}` } });
    return;
  }
  headers['Content-Range'] = `bytes ${start}-${end}/${body.length}`;
  await route.fulfill({ status: 206, headers, body: body.subarray(start, end + 1) });
}

// Answers `MEDIA_ORIGIN/<token>` from the given files; other tokens get 404.
// A range answer holds at most `chunkBytes`, as a streaming server's would,
// so that the element has to ask again for later parts.
export async function routeMedia(
  page: Page,
  files: Readonly<Record<string, MediaFile>>,
  chunkBytes = Infinity,
): Promise<void> {
  await page.route(`${MEDIA_ORIGIN}/**`, async (route) => {
    const token = decodeURIComponent(new URL(route.request().url()).pathname.slice(1));
    const file = Object.prototype.hasOwnProperty.call(files, token) ? files[token] : undefined;
    if (file) await answer(route, file, chunkBytes);
    else await route.fulfill({ status: 404 });
  });
}

export const mediaUrl = (token: string) => `${MEDIA_ORIGIN}/${encodeURIComponent(token)}`;
