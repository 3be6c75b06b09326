import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { coreApi, organizerApi, reshapeTrackSubtitleStates, storeApi } from './api';
import commandTable from './command-table.json';
import { IpcTimeoutError } from './invoke';
import { installFakeShell } from './testing';

// Calls every method of every API object with placeholder arguments and
// returns the commands they sent, with their argument keys.
function sentCommands(shell: ReturnType<typeof installFakeShell>) {
  const sent = new Map<string, string[]>();
  for (const api of [coreApi, storeApi, organizerApi]) {
    for (const [method, fn] of Object.entries(api)) {
      const before = shell.calls.length;
      const args = method === 'restoreSubtitleRequest' ? [{ media_id: 1 }] :
        method === 'setSubtitlePace' ? [{ speed: 1 }] : method === 'setTranslation' ? [{ enabled: true }] : [1, 2, 3, 4];
      (fn as (...a: unknown[]) => Promise<unknown>)(...args).catch(() => {});
      expect(shell.calls.length, method).toBe(before + 1);
      const call = shell.calls[before];
      sent.set(call.command, Object.keys(call.args));
    }
  }
  return sent;
}

describe('API objects', () => {
  let shell: ReturnType<typeof installFakeShell>;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it('name only commands of the dispatcher table, and every table command the interface uses', () => {
    const sent = sentCommands(shell);
    const table = new Set<string>(Object.keys(commandTable.commands));
    expect([...sent.keys()].filter((c) => !table.has(c))).toEqual([]);
    // The one table command the interface has no use for.
    expect([...table].filter((c) => !sent.has(c))).toEqual(['semantic_search']);
  });

  it('send the argument keys of the command table', () => {
    const sent = sentCommands(shell);
    const declared = commandTable.commands as Record<string, { args: Record<string, string> }>;
    for (const [command, keys] of sent) {
      const known = Object.keys(declared[command].args).map((key) => key.replace(/\?$/, ''));
      expect(keys.filter((key) => !known.includes(key)), command).toEqual([]);
    }
    expect(sent.get('list_tracks')).toEqual(['workId', 'afterId', 'limit']);
    expect(sent.get('list_transcript')).toEqual(['mediaId', 'cursor', 'query', 'limit', 'targets']);
    expect(sent.get('save_progress')).toEqual(['mediaId', 'playId', 'resumeMs', 'playedDeltaMs']);
    expect(sent.get('set_external_translation_endpoint')).toEqual(['provider', 'endpointUrl', 'model', 'apiKey']);
    expect(sent.get('dlsite_fetch')).toEqual(['workIds', 'missingOnly', 'refresh', 'answeredAfter']);
    expect(sent.get('organize_groups')).toEqual(['kind', 'perGroup', 'maxGroups']);
    expect(sent.get('scan_snapshot')).toEqual([]);
  });

  it('fixed argument values and defaults', () => {
    coreApi.tracks(7).catch(() => {});
    coreApi.transcript(9).catch(() => {});
    organizerApi.groups('circle').catch(() => {});
    organizerApi.people().catch(() => {});
    organizerApi.analyze().catch(() => {});
    expect(shell.calls.map((c) => c.args)).toEqual([
      { workId: 7, afterId: null, limit: 128 },
      { mediaId: 9, cursor: null, query: null, limit: 64, targets: [] },
      { kind: 'circle', perGroup: 24, maxGroups: 60 },
      { role: 'voice_actor', query: '', limit: 500 },
      { workIds: null, force: false },
    ]);
  });

  it('restoreSubtitleRequest sends workId when the row has work_id, else mediaId', () => {
    coreApi.restoreSubtitleRequest({ work_id: 4, media_id: 8 }).catch(() => {});
    coreApi.restoreSubtitleRequest({ media_id: 8 }).catch(() => {});
    expect(shell.calls.map((c) => c.args)).toEqual([{ workId: 4 }, { mediaId: 8 }]);
  });

  it('status calls carry the 10 000 ms limit, all others wait', async () => {
    vi.useFakeTimers();
    try {
      const timedOut = new Set<string>();
      for (const api of [coreApi, storeApi, organizerApi]) {
        for (const fn of Object.values(api)) {
          const before = shell.calls.length;
          (fn as (...a: unknown[]) => Promise<unknown>)({}, 2, 3, 4).catch((e: unknown) => {
            if (e instanceof IpcTimeoutError) timedOut.add(shell.calls[before].command);
          });
        }
      }
      await vi.advanceTimersByTimeAsync(10_000);
      expect([...timedOut].sort()).toEqual([
        'analysis_failures', 'dlsite_status', 'generate_status', 'scan_snapshot', 'similar_progress',
        'subtitle_pace', 'subtitle_queue', 'subtitle_summary', 'track_subtitle_states',
        'transcript_progress', 'translation_status',
      ]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('reshapeTrackSubtitleStates', () => {
  it('keys array rows by id and object rows by id or media_id', () => {
    const map = reshapeTrackSubtitleStates([
      [5, 'ready', 3, 3],
      { id: 6, state: 'queued' },
      { media_id: 7, state: 'none' },
    ]);
    expect(map.get(5)).toEqual({ state: 'ready', done: 3, total: 3 });
    expect(map.get(6)).toEqual({ id: 6, state: 'queued' });
    expect(map.get(7)).toEqual({ media_id: 7, state: 'none' });
  });
});
