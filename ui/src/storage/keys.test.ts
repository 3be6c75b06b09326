import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  storedCoverArt,
  storedDlsiteBatch,
  storedDlsiteLast,
  storedLocale,
  storedPlayerRate,
  storedPlayerVolume,
  storedSubtitleCc,
  storedTranscriptView,
  storedViewerAutohide,
  storedViewerMode,
  storedWorkPicks,
  storedWorkSort,
  storedWorkType,
} from './keys';

const ids = (n: number) => Array.from({ length: n }, (_, i) => i + 1);

describe('stored values', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  // [key, stored text (null: missing), read accessor, expected value]
  const reads: [string, string | null, () => unknown, unknown][] = [
    ['ui.locale', 'zh-Hans', storedLocale.read, 'zh-Hans'],
    ['ui.locale', 'de', storedLocale.read, null],
    ['qy.workSort', 'release_asc', storedWorkSort.read, 'release_asc'],
    ['qy.workSort', 'title', storedWorkSort.read, 'added'],
    ['qy.workSort', null, storedWorkSort.read, 'added'],
    ['qy.workType', '音声・ASMR', storedWorkType.read, '音声・ASMR'],
    ['qy.workType', 'あ'.repeat(64), storedWorkType.read, 'あ'.repeat(64)],
    ['qy.workType', 'x'.repeat(65), storedWorkType.read, null],
    ['qy.workPicks.v1', '[3, 1, 3, 0, -2, 1.5, "4", 9007199254740993, 7]', storedWorkPicks.read, [3, 1, 7]],
    ['qy.workPicks.v1', JSON.stringify([0, ...ids(600)]), storedWorkPicks.read, ids(500)],
    ['qy.workPicks.v1', '{"0": 1}', storedWorkPicks.read, []],
    ['qy.workPicks.v1', 'not json', storedWorkPicks.read, []],
    ['qy.dlsite.batch.v1', '{"ids":[1],"done":0}', storedDlsiteBatch.read, { ids: [1], done: 0 }],
    ['qy.dlsite.batch.v1', '[1]', storedDlsiteBatch.read, null],
    ['qy.dlsite.last.v1', '{"failed":2}', storedDlsiteLast.read, { failed: 2 }],
    ['qy.dlsite.last.v1', 'null', storedDlsiteLast.read, null],
    ['player.rate', '1.25', storedPlayerRate.read, 1.25],
    ['player.rate', '0.75', storedPlayerRate.read, 0.75],
    ['player.rate', '3', storedPlayerRate.read, 1],
    ['player.rate', '', storedPlayerRate.read, 1],
    ['player.volume', '0.4', storedPlayerVolume.read, 0.4],
    ['player.volume', '0', storedPlayerVolume.read, 0],
    ['player.volume', '7', storedPlayerVolume.read, 1],
    ['player.volume', '-1', storedPlayerVolume.read, 0],
    ['player.volume', 'loud', storedPlayerVolume.read, 1],
    ['player.volume', null, storedPlayerVolume.read, 1],
    ['transcript.view', 'source', storedTranscriptView.read, 'source'],
    ['transcript.view', 'split', storedTranscriptView.read, 'both'],
    ['subtitle.cc', 'off', storedSubtitleCc.read, false],
    ['subtitle.cc', 'no', storedSubtitleCc.read, true],
    ['viewer.mode', 'sleep', storedViewerMode.read, 'sleep'],
    ['viewer.mode', 'cinema', storedViewerMode.read, 'standard'],
    ['viewer.autohide', 'off', storedViewerAutohide.read, false],
    ['viewer.autohide', null, storedViewerAutohide.read, true],
    ['viewer.art.5', '{"fit":"cover","zoom":9,"x":-4,"y":120}', () => storedCoverArt.read(5), { fit: 'cover', zoom: 3, x: 0, y: 100 }],
    ['viewer.art.5', '{"fit":"fill","zoom":1,"x":5,"y":5}', () => storedCoverArt.read(5), { fit: 'contain', zoom: 1, x: 50, y: 50 }],
    ['viewer.art.5', '{"fit":"cover","zoom":"2","x":5,"y":5}', () => storedCoverArt.read(5), { fit: 'contain', zoom: 1, x: 50, y: 50 }],
    ['viewer.art.5', '{"fit":"cover","zoom":1e999,"x":5,"y":5}', () => storedCoverArt.read(5), { fit: 'contain', zoom: 1, x: 50, y: 50 }],
    ['viewer.art.5', '{"fit":"cover","zoom":0.5,"x":5,"y":5}', () => storedCoverArt.read(6), { fit: 'contain', zoom: 1, x: 50, y: 50 }],
  ];

  it('validate what they read', () => {
    for (const [key, text, read, expected] of reads) {
      localStorage.clear();
      if (text !== null) localStorage.setItem(key, text);
      expect(read(), `${key}=${text}`).toEqual(expected);
    }
  });

  it('write what later reads give back, and remove cleared values', () => {
    storedWorkType.write('ボイス');
    expect(localStorage.getItem('qy.workType')).toBe('ボイス');
    storedWorkType.write(null);
    expect(localStorage.getItem('qy.workType')).toBeNull();
    storedWorkPicks.write([4, 2]);
    expect(storedWorkPicks.read()).toEqual([4, 2]);
    storedDlsiteBatch.write({ ids: [1] });
    storedDlsiteBatch.write(null);
    expect(localStorage.getItem('qy.dlsite.batch.v1')).toBeNull();
    storedPlayerRate.write(1.5);
    expect(localStorage.getItem('player.rate')).toBe('1.5');
    storedSubtitleCc.write(false);
    expect(localStorage.getItem('subtitle.cc')).toBe('off');
    storedCoverArt.write(9, { fit: 'cover', zoom: 2, x: 10, y: 90 });
    expect(storedCoverArt.read(9)).toEqual({ fit: 'cover', zoom: 2, x: 10, y: 90 });
  });

  it('read defaults and drop writes when storage fails', () => {
    localStorage.setItem('player.volume', '0.2');
    const fail = () => {
      throw new DOMException('quota', 'QuotaExceededError');
    };
    const failing = { getItem: fail, setItem: fail, removeItem: fail };
    const access = vi.spyOn(window, 'localStorage', 'get').mockReturnValue(failing as unknown as Storage);
    expect(storedPlayerVolume.read()).toBe(1);
    expect(() => storedPlayerVolume.write(0.5)).not.toThrow();
    expect(() => storedWorkType.write(null)).not.toThrow();
    access.mockImplementation(fail);
    expect(storedWorkPicks.read()).toEqual([]);
    expect(() => storedWorkPicks.write([1])).not.toThrow();
  });
});
