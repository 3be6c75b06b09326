import { onlineManager, QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createQueryClient, QUERY_DEFAULTS } from './queryDefaults';
import { queryFamilies, queryKeys } from './queryKeys';

const filter = { root_id: null, sort: 'added' };

// One key of every builder, named by the builder.
const everyKey: Record<keyof typeof queryKeys, readonly unknown[]> = {
  media: queryKeys.media(filter),
  mediaGrouped: queryKeys.mediaGrouped(filter),
  works: queryKeys.works(filter),
  worksTotal: queryKeys.worksTotal(filter),
  workPeople: queryKeys.workPeople(1),
  workEvidence: queryKeys.workEvidence(1),
  dlsiteWork: queryKeys.dlsiteWork(1),
  workPeopleAll: queryKeys.workPeopleAll(),
  dlsiteWorks: queryKeys.dlsiteWorks(),
  shelves: queryKeys.shelves(null),
  shelfAll: queryKeys.shelfAll(),
  shelfTrail: queryKeys.shelfTrail(2),
  organizeStats: queryKeys.organizeStats(),
  organizeSuggestions: queryKeys.organizeSuggestions(200),
  classifications: queryKeys.classifications(),
  workTypes: queryKeys.workTypes(),
  organizeBatches: queryKeys.organizeBatches(),
  missingCounts: queryKeys.missingCounts(),
  missingCount: queryKeys.missingCount('circle'),
  storeEdition: queryKeys.storeEdition('RJ01000001'),
  detail: queryKeys.detail(1),
  roots: queryKeys.roots(),
  scan: queryKeys.scan(),
  similarProgress: queryKeys.similarProgress(),
  translationStatus: queryKeys.translationStatus(),
  externalTranslation: queryKeys.externalTranslation(),
  subtitleQueue: queryKeys.subtitleQueue(50),
  subtitleSummary: queryKeys.subtitleSummary(1, null, null),
  subtitlePace: queryKeys.subtitlePace(),
  trackSubs: queryKeys.trackSubs(1),
  workTracks: queryKeys.workTracks(1),
  tracks: queryKeys.tracks(1, 0),
  trackIds: queryKeys.trackIds(1),
  waveform: queryKeys.waveform(1),
  transcript: queryKeys.transcript(1, 'source'),
  transcriptProgress: queryKeys.transcriptProgress(),
  analysisFailures: queryKeys.analysisFailures(),
  lineSearch: queryKeys.lineSearch('night'),
  sceneSearch: queryKeys.sceneSearch('sea'),
  smartTags: queryKeys.smartTags(),
  lanStatus: queryKeys.lanStatus(),
  excludePatterns: queryKeys.excludePatterns(),
  excluded: queryKeys.excluded(),
  appVersion: queryKeys.appVersion(),
  studio: queryKeys.studio('projects'),
  dlsiteStatus: queryKeys.dlsiteStatus(),
  dlsiteSettings: queryKeys.dlsiteSettings(),
  dlsiteFetchable: queryKeys.dlsiteFetchable(),
  windowTray: queryKeys.windowTray(),
};

const WORK_DETAILS = [
  'workPeople', 'workEvidence', 'dlsiteWork', 'shelves', 'shelfAll', 'shelfTrail', 'organizeStats',
  'organizeSuggestions', 'classifications', 'workTypes', 'organizeBatches', 'missingCounts',
  'missingCount', 'storeEdition', 'workPeopleAll', 'dlsiteWorks',
];

describe('query keys', () => {
  it('begin with one of the families', () => {
    const roots = new Set<unknown>(Object.values(queryFamilies).map(([root]) => root));
    expect(roots.size).toBe(Object.keys(queryFamilies).length);
    for (const [name, key] of Object.entries(everyKey)) expect(roots.has(key[0]), name).toBe(true);
  });

  it('refresh the works grids and every work detail with one invalidation of "works"', async () => {
    const client = new QueryClient();
    for (const key of Object.values(everyKey)) client.setQueryData(key, 1);
    await client.invalidateQueries({ queryKey: queryFamilies.works, refetchType: 'none' });
    const invalidated = Object.entries(everyKey)
      .filter(([, key]) => client.getQueryState(key)?.isInvalidated)
      .map(([name]) => name)
      .sort();
    expect(invalidated).toEqual(['works', 'worksTotal', ...WORK_DETAILS].sort());
  });

  it('keep the duplicates grouping inside the media family and apart from its grid', async () => {
    const client = new QueryClient();
    client.setQueryData(queryKeys.media(filter), 1);
    client.setQueryData(queryKeys.mediaGrouped(filter), 2);
    expect(client.getQueryData(queryKeys.media({ ...filter }))).toBe(1);
    await client.invalidateQueries({ queryKey: queryFamilies.media, refetchType: 'none' });
    expect(client.getQueryState(queryKeys.mediaGrouped(filter))?.isInvalidated).toBe(true);
  });

  it('are built only by queryKeys.ts', () => {
    const sources = import.meta.glob<string>(['/src/**/*.{ts,tsx}', '!/src/**/*.test.{ts,tsx}'], {
      query: '?raw',
      import: 'default',
      eager: true,
    });
    const literal = /\b(?:queryKey|mutationKey)\s*:\s*\[/;
    const offenders = Object.entries(sources)
      .filter(([path, source]) => path !== '/src/queryKeys.ts' && literal.test(source))
      .map(([path]) => path);
    expect(offenders).toEqual([]);
  });
});

describe('query cache defaults', () => {
  afterEach(() => {
    onlineManager.setOnline(true);
    vi.useRealTimers();
  });

  it('retry a failed query once, never a change, and run while offline', async () => {
    vi.useFakeTimers();
    onlineManager.setOnline(false);
    const client = createQueryClient();
    expect(client.getDefaultOptions()).toEqual(QUERY_DEFAULTS);

    const query = vi.fn().mockRejectedValue(new Error('BUSY'));
    const fetched = client.fetchQuery({ queryKey: queryKeys.scan(), queryFn: query }).catch((e: Error) => e.message);
    await vi.runAllTimersAsync();
    expect(await fetched).toBe('BUSY');
    expect(query).toHaveBeenCalledTimes(2);

    const change = vi.fn().mockRejectedValue(new Error('REVISION_CONFLICT'));
    const mutation = client.getMutationCache().build(client, { mutationFn: change });
    const ran = mutation.execute(undefined).catch((e: Error) => e.message);
    await vi.runAllTimersAsync();
    expect(await ran).toBe('REVISION_CONFLICT');
    expect(change).toHaveBeenCalledTimes(1);
  });
});
