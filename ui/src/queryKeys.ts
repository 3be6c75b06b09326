// Every query key of the interface. A key is an array whose first element
// names its family; invalidating a key refreshes every query whose key
// begins with it. Views build keys only here.
//
// All work-related detail queries live below "works", so that one
// invalidation of `queryFamilies.works` refreshes the works grids together
// with every open work's people, evidence, store record and shelves.

// The families' roots, for invalidation.
export const queryFamilies = {
  media: ['media'],
  works: ['works'],
  detail: ['detail'],
  roots: ['roots'],
  scan: ['scan'],
  similarProgress: ['similar-progress'],
  translationStatus: ['translation-status'],
  externalTranslation: ['external-translation'],
  subtitleQueue: ['subtitle-queue'],
  subtitleSummary: ['subtitle-summary'],
  subtitlePace: ['subtitle-pace'],
  trackSubs: ['track-subs'],
  workTracks: ['work-tracks'],
  tracks: ['tracks'],
  trackIds: ['track-ids'],
  waveform: ['waveform'],
  transcript: ['transcript'],
  transcriptProgress: ['transcript-progress'],
  analysisFailures: ['analysis-failures'],
  lineSearch: ['line-search'],
  sceneSearch: ['scene-search'],
  smartTags: ['smart-tags'],
  lanStatus: ['lan-status'],
  excludePatterns: ['exclude-patterns'],
  excluded: ['excluded'],
  appVersion: ['app-version'],
  studio: ['studio'],
  dlsiteStatus: ['dlsite-status'],
  dlsiteSettings: ['dlsite-settings'],
  dlsiteFetchable: ['dlsite-fetchable'],
  windowTray: ['window-tray'],
} as const satisfies Record<string, readonly [string]>;

type Id = number;

export const queryKeys = {
  // list_media pages for one list filter; the duplicates view's grouping.
  media: (filter: unknown) => ['media', filter] as const,
  mediaGrouped: (filter: unknown) => ['media', filter, 'grouped'] as const,
  // list_works pages for one list filter.
  works: (filter: unknown) => ['works', filter] as const,
  // The number of works one list filter holds.
  worksTotal: (filter: unknown) => ['works', 'total', filter] as const,

  // Per-work and organizer details, below "works".
  workPeople: (workId: Id) => ['works', 'people', workId] as const,
  workEvidence: (workId: Id) => ['works', 'evidence', workId] as const,
  dlsiteWork: (workId: Id) => ['works', 'dlsite', workId] as const,
  // Every work's people and every work's store record, for invalidation.
  workPeopleAll: () => ['works', 'people'] as const,
  dlsiteWorks: () => ['works', 'dlsite'] as const,
  shelves: (parent: Id | null) => ['works', 'shelves', parent] as const,
  shelfAll: () => ['works', 'shelf-all'] as const,
  shelfTrail: (shelfId: Id) => ['works', 'shelf-trail', shelfId] as const,
  organizeStats: () => ['works', 'organize-stats'] as const,
  organizeSuggestions: (limit: number) => ['works', 'organize-suggestions', limit] as const,
  classifications: () => ['works', 'classifications'] as const,
  workTypes: () => ['works', 'work-types'] as const,
  organizeBatches: () => ['works', 'organize-batches'] as const,
  missingCounts: () => ['works', 'missing-counts'] as const,
  // The number of works that lack one kind of metadata.
  missingCount: (missing: string) => ['works', 'missing-counts', missing] as const,
  // Works in the library whose code matches a store edition's.
  storeEdition: (code: string) => ['works', 'store-edition', code] as const,

  detail: (mediaId: Id) => ['detail', mediaId] as const,
  roots: () => queryFamilies.roots,
  scan: () => queryFamilies.scan,
  similarProgress: () => queryFamilies.similarProgress,
  translationStatus: () => queryFamilies.translationStatus,
  externalTranslation: () => queryFamilies.externalTranslation,
  subtitleQueue: (limit: number) => ['subtitle-queue', limit] as const,
  subtitleSummary: (mediaId: Id | null, workId: Id | null, folderId: Id | null) =>
    ['subtitle-summary', mediaId, workId, folderId] as const,
  subtitlePace: () => queryFamilies.subtitlePace,
  trackSubs: (workId: Id) => ['track-subs', workId] as const,
  workTracks: (workId: Id) => ['work-tracks', workId] as const,
  tracks: (workId: Id, ...rest: readonly unknown[]) => ['tracks', workId, ...rest] as const,
  trackIds: (workId: Id, playing: Id | null = null) => ['track-ids', workId, playing] as const,
  waveform: (mediaId: Id) => ['waveform', mediaId] as const,
  transcript: (mediaId: Id, ...rest: readonly unknown[]) => ['transcript', mediaId, ...rest] as const,
  transcriptProgress: () => queryFamilies.transcriptProgress,
  analysisFailures: () => queryFamilies.analysisFailures,
  lineSearch: (text: string) => ['line-search', text] as const,
  sceneSearch: (text: string) => ['scene-search', text] as const,
  smartTags: () => queryFamilies.smartTags,
  lanStatus: () => queryFamilies.lanStatus,
  excludePatterns: () => queryFamilies.excludePatterns,
  excluded: () => queryFamilies.excluded,
  appVersion: () => queryFamilies.appVersion,
  studio: (...rest: readonly unknown[]) => ['studio', ...rest] as const,
  dlsiteStatus: () => queryFamilies.dlsiteStatus,
  dlsiteSettings: () => queryFamilies.dlsiteSettings,
  dlsiteFetchable: () => queryFamilies.dlsiteFetchable,
  // Whether the window shell has a registered tray item.
  windowTray: () => queryFamilies.windowTray,
} as const;

export type QueryKey = readonly unknown[];
