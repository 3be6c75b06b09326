import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { translate } from '../i18n/translator';
import { installFakeShell } from '../ipc/testing';
import { groupRoots, readRoots, type LibraryRoot } from './records';
import { followRescan, removeOfflineRoots, RESCAN_IDLE_END_MS, rescanRoots, rootOpsState, type RescanProgress } from './rootOps';

const root = (id: number, group_id: number | null = null): LibraryRoot => ({
  id,
  name: `Folder ${id}`,
  available: true,
  group_id,
  depth: group_id === null ? 0 : 1,
});

// Lets queued promise callbacks run.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('root operations', () => {
  let shell: ReturnType<typeof installFakeShell>;
  let client: QueryClient;
  let refreshed: unknown[];

  // Answers every pending call of `command` in turn with the outcome the
  // root id maps to (an error text, else null).
  const answerAll = async (command: string, errors: Record<number, string> = {}) => {
    const done = new Set<unknown>();
    for (let round = 0; round < 10; round += 1) {
      for (const call of shell.calls) {
        if (call.command !== command || done.has(call)) continue;
        done.add(call);
        const error = errors[call.args.rootId as number];
        if (error) call.reject(error);
        else call.resolve(null);
      }
      await settle();
    }
  };

  beforeEach(() => {
    shell = installFakeShell();
    client = new QueryClient();
    refreshed = [];
    vi.spyOn(client, 'invalidateQueries').mockImplementation(async (filters) => {
      refreshed.push(filters?.queryKey);
    });
    rootOpsState.setState({ running: false, offline: [], error: null, rescan: null });
  });
  afterEach(() => shell.uninstall());

  it('skips a disconnected root, goes on with the rest and reports the count', async () => {
    const run = rescanRoots(client, [root(1), root(2), root(3)]);
    await answerAll('rescan_root', { 2: 'FOLDER_OFFLINE' });
    await run;
    expect(shell.calls.map((call) => call.args.rootId)).toEqual([1, 2, 3]);
    const state = rootOpsState.getState();
    expect(state).toMatchObject({ running: false, offline: [2] });
    expect(state.error).toEqual({ key: 'shell.rescanSkipped', params: { count: 1 } });
    expect(translate('en', 'shell.rescanSkipped', { count: 1 })).toBe('Skipped 1 disconnected folder');
    expect(refreshed).toEqual([['scan'], ['roots']]);
    // The two connected folders were queued: the rescan shows as started.
    expect(state.rescan).toMatchObject({ phase: 'started', seenBusy: false });
  });

  it('ignores a second request while one runs, and stops at any other failure', async () => {
    const first = rescanRoots(client, [root(1), root(2), root(3)]);
    expect(rootOpsState.getState().running).toBe(true);
    await rescanRoots(client, [root(9)]);
    expect(shell.calls.map((call) => call.args.rootId)).toEqual([1]);
    await answerAll('rescan_root', { 1: 'FOLDER_OFFLINE', 2: 'SCAN_IN_PROGRESS' });
    await first;
    expect(shell.calls.map((call) => call.args.rootId)).toEqual([1, 2]);
    expect(rootOpsState.getState()).toMatchObject({ running: false, offline: [1], error: 'SCAN_IN_PROGRESS', rescan: null });
    expect(refreshed).toEqual([]);
    await rescanRoots(client, []);
    expect(shell.calls).toHaveLength(2);
  });

  it('removes the disconnected roots in order and keeps the rest after a failure', async () => {
    rootOpsState.setState({ offline: [4, 5, 6], error: 'x' });
    const run = removeOfflineRoots(client);
    await answerAll('remove_root', { 5: 'ROOT_BUSY' });
    await run;
    expect(shell.calls.map((call) => call.args.rootId)).toEqual([4, 5]);
    expect(rootOpsState.getState()).toMatchObject({ offline: [5, 6], error: 'ROOT_BUSY' });
    expect(refreshed).toEqual([['roots'], ['works'], ['media'], ['scan'], ['smart-tags']]);

    refreshed.length = 0;
    const again = removeOfflineRoots(client);
    await answerAll('remove_root');
    await again;
    expect(rootOpsState.getState()).toMatchObject({ offline: [], error: null });
    expect(refreshed).toHaveLength(5);
  });

  it('forgets the disconnected roots when the error is cleared', () => {
    rootOpsState.setState({ offline: [1], error: 'x' });
    rootOpsState.getState().setError('y');
    expect(rootOpsState.getState().offline).toEqual([1]);
    rootOpsState.getState().setError(null);
    expect(rootOpsState.getState()).toMatchObject({ offline: [], error: null });
  });
});

describe('root records', () => {
  it.each([
    ['children follow their own root', [root(1), root(2), root(3, 1), root(4, 2)], [[1, [3]], [2, [4]]]],
    ['a group naming a missing root is top level', [root(1), root(5, 99)], [[1, []], [5, []]]],
    ['a group naming itself is top level', [root(7, 7)], [[7, []]]],
    ['a group naming a child root is top level', [root(1), root(2, 1), root(3, 2)], [[1, [2]], [3, []]]],
  ])('%s', (_, roots, expected) => {
    expect(groupRoots(roots).map(({ root: top, children }) => [top.id, children.map((c) => c.id)])).toEqual(expected);
  });

  it('reads rows leniently, skipping rows without an id', () => {
    expect(readRoots([{ id: 1, name: 'A', available: false, group_id: null, depth: 0 }, { name: 'x' }, null])).toEqual([
      { id: 1, name: 'A', available: false, group_id: null, depth: 0 },
    ]);
    expect(readRoots(null)).toEqual([]);
  });

  // The rescan's note follows the polled scan snapshot: started until the
  // scan is seen over.
  const started: RescanProgress = { phase: 'started', at: 1_000, seenBusy: false };
  const seen: RescanProgress = { ...started, seenBusy: true };
  const idle = { status: 'idle', pending: 0 };
  it.each([
    ['a snapshot read before the start', started, idle, 999, started],
    ['no snapshot yet', started, null, 2_000, started],
    ['the scan running', started, { status: 'running', pending: 0 }, 1_100, seen],
    ['roots still queued', started, { status: 'idle', pending: 2 }, 1_100, seen],
    ['idle after running', seen, { status: 'completed', pending: 0 }, 1_500, { ...seen, phase: 'done' }],
    ['idle at once, soon after the start', started, idle, 1_000 + RESCAN_IDLE_END_MS - 1, started],
    ['idle at once, long after the start', started, idle, 1_000 + RESCAN_IDLE_END_MS, { ...started, phase: 'done' }],
    ['no rescan', null, { status: 'running', pending: 1 }, 2_000, null],
  ] as const)('%s', (_, rescan, snapshot, readAt, expected) => {
    expect(followRescan(rescan, snapshot, readAt)).toEqual(expected);
  });
});
