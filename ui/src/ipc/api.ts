// The API objects: one method per backend command the interface uses, with
// the command's exact argument keys. Views call these, never a command name.
import type { CommandAnswers, CommandArgs, CommandName } from './commands.generated';
import { invokeCommand, STATUS_LIMIT_MS } from './invoke';

// The argument list of a command: none for a command whose arguments are
// all optional, else its argument object.
type ArgList<C extends CommandName> = Record<string, never> extends CommandArgs[C]
  ? [args?: CommandArgs[C]]
  : [args: CommandArgs[C]];

const call = <C extends CommandName>(command: C, ...args: ArgList<C>) =>
  invokeCommand<CommandAnswers[C]>(command, args[0]);
const status = <C extends CommandName>(command: C, ...args: ArgList<C>) =>
  invokeCommand<CommandAnswers[C]>(command, args[0], { timeoutMs: STATUS_LIMIT_MS });

type Args<C extends CommandName> = CommandArgs[C];

export interface TrackSubtitleState {
  state?: unknown;
  done?: unknown;
  total?: unknown;
  [key: string]: unknown;
}

// [id, state, done, total] rows become id -> {state, done, total}; object
// rows are kept whole under their `id`, else their `media_id`.
export function reshapeTrackSubtitleStates(rows: unknown): Map<unknown, TrackSubtitleState> {
  const map = new Map<unknown, TrackSubtitleState>();
  if (!Array.isArray(rows)) return map;
  for (const row of rows) {
    if (Array.isArray(row)) {
      const [id, state, done, total] = row;
      map.set(id, { state, done, total });
    } else if (row && typeof row === 'object') {
      const record = row as Record<string, unknown>;
      map.set('id' in record ? record.id : record.media_id, record);
    }
  }
  return map;
}

export const coreApi = {
  // library and browsing
  listMedia: (filter: Args<'list_media'>['filter'], cursor: unknown = null, limit = 128) => call('list_media', { filter, cursor, limit }),
  listWorks: (filter: Args<'list_works'>['filter'], offset = 0, limit = 128) => call('list_works', { filter, offset, limit }),
  seekMedia: (filter: Args<'seek_media'>['filter'], snapshot: unknown, index: number) => call('seek_media', { filter, snapshot, index }),
  adjacent: (filter: Args<'adjacent_media'>['filter'], mediaId: number, delta: number) => call('adjacent_media', { filter, mediaId, delta }),
  getMedia: (mediaId: number) => call('get_media', { mediaId }),
  tracks: (workId: number, afterId: number | null = null) => call('list_tracks', { workId, afterId, limit: 128 }),
  // With `mediaId`, the ids of that track's variant only (one copy of each track).
  trackIds: (workId: number, mediaId: number | null = null) => call('list_track_ids', { workId, mediaId }),
  smartTags: () => call('list_smart_tags'),
  tagDecision: (mediaId: number, tagId: number, accepted: boolean, expectedRevision: number) =>
    call('set_tag_decision', { mediaId, tagId, accepted, expectedRevision }),
  favorite: (mediaId: number, favorite: boolean) => call('set_favorite', { mediaId, favorite }),
  setWorksFavorite: (workIds: number[], favorite = true) => call('set_works_favorite', { workIds, favorite }),
  hideWorks: (workIds: number[]) => call('hide_works', { workIds }),
  listExcluded: () => call('list_excluded'),
  restoreExcluded: (id: number) => call('restore_excluded', { id }),
  searchLines: (query: string, limit = 100) => call('search_lines', { query, limit }),
  sceneSearch: (query: string, limit = 100) => call('scene_search', { query, limit }),
  listRoots: () => call('list_roots'),
  removeRoot: (rootId: number) => call('remove_root', { rootId }),
  rescanRoot: (rootId: number) => call('rescan_root', { rootId }),
  chooseRoots: (title: string) => call('choose_roots', { title }),
  chooseFiles: (title: string) => call('choose_files', { title }),
  setDropTarget: (rootId: number | null) => call('set_drop_target', { rootId }),
  scanSnapshot: () => status('scan_snapshot'),

  // playback and media assets
  playback: (mediaId: number, compatible = false) => call('prepare_playback', { mediaId, compatible }),
  thumbnail: (mediaId: number) => call('prepare_thumbnail', { mediaId }),
  release: (token: string) => call('release_playback', { token }),
  playbackActive: (token: string, active: boolean) => call('set_playback_active', { token, active }),
  waveform: (mediaId: number) => call('get_waveform', { mediaId }),
  prefetchWaveform: (mediaId: number) => call('prefetch_waveform', { mediaId }),
  cachedWaveform: (mediaId: number) => call('peek_waveform', { mediaId }),
  spriteInfo: (mediaId: number) => call('sprite_info', { mediaId }),
  recordPlay: (mediaId: number) => call('record_play', { mediaId }),
  saveProgress: (mediaId: number, playId: number | null, resumeMs: number | null, playedDeltaMs: number) =>
    call('save_progress', { mediaId, playId, resumeMs, playedDeltaMs }),
  setSubtitleOffset: (mediaId: number, offsetMs: number) => call('set_subtitle_offset', { mediaId, offsetMs }),
  prepareSimilar: () => call('prepare_similar'),
  similarProgress: () => status('similar_progress'),

  // transcripts, subtitles and translation
  transcript: (mediaId: number, cursor: unknown = null, query: string | null = null, targets: string[] = []) =>
    call('list_transcript', { mediaId, cursor, query, limit: 64, targets }),
  exportTranscript: (mediaId: number, format: string, langs: string[], offsetMs: number) =>
    call('export_transcript', { mediaId, format, langs, offsetMs }),
  transcriptProgress: () => status('transcript_progress'),
  analysisFailures: () => status('analysis_failures'),
  retryFailedAnalysis: (mediaId: number | null = null) => call('retry_failed_analysis', { mediaId }),
  prepareSubtitles: (scope: Args<'prepare_subtitles'>['scope']) => call('prepare_subtitles', { scope }),
  cancelPrepare: (scope: Args<'cancel_prepare'>['scope']) => call('cancel_prepare', { scope }),
  subtitleSummary: (scope: Args<'subtitle_summary'>['scope']) => status('subtitle_summary', { scope }),
  trackSubtitleStates: async (workId: number) =>
    reshapeTrackSubtitleStates(await status('track_subtitle_states', { workId })),
  subtitleQueue: (limit = 5) => status('subtitle_queue', { limit }),
  subtitlePace: () => status('subtitle_pace'),
  setSubtitlePace: (args: Args<'set_subtitle_pace'>) => call('set_subtitle_pace', args),
  setSubtitlesPaused: (paused: boolean) => call('set_subtitles_paused', { paused }),
  reorderSubtitleQueue: (workIds: number[]) => call('reorder_subtitle_queue', { workIds }),
  restoreSubtitleRequest: (row: { work_id?: number | null; media_id?: number | null }) =>
    call('restore_subtitle_request', 'work_id' in row ? { workId: row.work_id } : { mediaId: row.media_id }),
  prioritizeTranslation: (mediaId: number) => call('prioritize_translation', { mediaId }),
  translationStatus: () => status('translation_status'),
  setTranslation: (args: Args<'set_translation'>) => call('set_translation', args),
  setHighQualityAsr: (enabled: boolean) => call('set_high_quality_asr', { enabled }),
  downloadTranslationPack: () => call('download_translation_pack'),
  cancelTranslationPack: () => call('cancel_translation_pack'),
  installTranslationPack: (title: string) => call('install_translation_pack', { title }),
  deleteTranslationPack: () => call('delete_translation_pack'),
  externalTranslationConfig: () => call('external_translation_config'),
  setExternalTranslationEndpoint: (provider: string, endpointUrl: string, model: string, apiKey: string | null) =>
    call('set_external_translation_endpoint', { provider, endpointUrl, model, apiKey }),
  setExternalTranslationEnabled: (enabled: boolean) => call('set_external_translation_enabled', { enabled }),
  clearExternalTranslationEndpoint: () => call('clear_external_translation_endpoint'),

  // settings, maintenance and tools
  listExcludePatterns: () => call('list_exclude_patterns'),
  addExcludePattern: (pattern: string) => call('add_exclude_pattern', { pattern }),
  removeExcludePattern: (id: number) => call('remove_exclude_pattern', { id }),
  cleanMissing: (remove = false) => call('clean_missing', { remove }),
  autoTag: (scope: unknown = {}) => call('auto_tag', { scope }),
  parseFilenames: (request: Args<'parse_filenames'>['request']) => call('parse_filenames', { request }),
  chooseDirectory: (title: string) => call('choose_directory', { title }),
  exportCatalogue: (directory: string) => call('export_catalogue', { directory }),
  importCatalogue: (directory: string) => call('import_catalogue', { directory }),
  eraseAppData: () => call('erase_app_data'),

  // LAN sharing
  lanStart: (track: Args<'lan_start'>['track']) => call('lan_start', { track }),
  lanUpdate: (track: Args<'lan_start'>['track']) => call('lan_update', { track }),
  lanStop: () => call('lan_stop'),
  lanStatus: () => call('lan_status'),

  // bound for completeness; no view calls these
  openExternal: (target: string) => call('open_external', { target }),
  addRoots: (paths: string[]) => call('add_roots', { paths }),
  getSettings: () => call('get_settings'),
  setSetting: (key: string, value: unknown) => call('set_setting', { key, value }),
  enqueueGenerate: (options: unknown = {}, mediaIds: number[] | null = null) =>
    call('enqueue_generate', { options, mediaIds }),
  generateStatus: () => status('generate_status'),
  cancelGenerate: () => call('cancel_generate'),
  sweepGenerated: () => call('sweep_generated'),
  generated: (mediaId: number, kind: string) => call('prepare_generated', { mediaId, kind }),
};

export const storeApi = {
  fetch: (workIds: number[], missingOnly = false, refresh = false, answeredAfter: number | null = null) =>
    call('dlsite_fetch', { workIds, missingOnly, refresh, answeredAfter }),
  status: () => status('dlsite_status'),
  cancel: () => call('dlsite_cancel'),
  work: (workId: number) => call('dlsite_work', { workId }),
  settings: () => call('dlsite_settings'),
  setSettings: (settings: Args<'set_dlsite_settings'>['settings']) => call('set_dlsite_settings', { settings }),
  open: (code: string) => call('dlsite_open', { code }),
};

export const organizerApi = {
  // organizer and people
  classifications: () => call('library_classifications'),
  workTypes: () => call('library_work_types'),
  analyze: (workIds: number[] | null = null, force = false) => call('organize_analyze', { workIds, force }),
  evidence: (workId: number) => call('organize_evidence', { workId }),
  suggestions: (limit = 200) => call('organize_suggestions', { limit }),
  decide: (evidenceId: number, accept: boolean) => call('organize_decide', { evidenceId, accept }),
  setField: (workId: number, field: string, names: string[]) => call('set_work_field', { workId, field, names }),
  addTags: (workIds: number[], names: string[]) => call('add_work_tags', { workIds, names }),
  removeTag: (workIds: number[], tagId: number) => call('remove_work_tag', { workIds, tagId }),
  workPeople: (workId: number) => call('work_people', { workId }),
  stats: () => call('organize_stats'),
  undo: (batchId: number) => call('organize_undo', { batchId }),
  batches: () => call('organize_batches'),
  batch: (batchId: number) => call('organize_batch', { batchId }),

  // shelves
  shelves: (parent: number | null) => call('shelf_list', { parent }),
  shelfAll: () => call('shelf_all'),
  shelfTrail: (id: number) => call('shelf_trail', { id }),
  shelfCreate: (parent: number | null, name: string) => call('shelf_create', { parent, name }),
  shelfRename: (id: number, name: string) => call('shelf_rename', { id, name }),
  shelfDelete: (id: number) => call('shelf_delete', { id }),
  shelfPut: (workIds: number[], shelf: number | null) => call('shelf_put', { workIds, shelf }),
  shelfMove: (id: number, parent: number | null) => call('shelf_move', { id, parent }),

  // subtitle studio and own subtitles
  projects: () => call('studio_projects'),
  create: (input: Args<'studio_create'>['input']) => call('studio_create', { input }),
  update: (projectId: number, input: Args<'studio_update'>['input'], status: string) => call('studio_update', { projectId, input, status }),
  remove: (projectId: number) => call('studio_delete', { projectId }),
  lines: (projectId: number) => call('studio_lines', { projectId }),
  edit: (projectId: number, spanId: number, text: string, note: string | null, locked: boolean) =>
    call('studio_edit', { projectId, spanId, text, note, locked }),
  acceptMachine: (projectId: number) => call('studio_accept_machine', { projectId }),
  qa: (projectId: number) => call('studio_qa', { projectId }),
  glossary: (projectId: number) => call('studio_glossary', { projectId }),
  upsertTerm: (projectId: number, scope: string, source: string, target: string, note = '') =>
    call('studio_upsert_term', { projectId, scope, source, target, note }),
  deleteTerm: (termId: number) => call('studio_delete_term', { termId }),
  seedGlossary: (projectId: number) => call('studio_seed_glossary', { projectId }),
  exportFiles: (projectId: number, format: string, bilingual: boolean) =>
    call('studio_export', { projectId, format, bilingual }),
  pack: (projectId: number) => call('studio_pack', { projectId }),
  importTsv: (projectId: number) => call('studio_import_tsv', { projectId }),
  applyPlayer: (projectId: number) => call('studio_apply_player', { projectId }),
  importPack: () => call('studio_import_pack'),
  attachSubtitle: (mediaId: number | null, path: string | null, languages: string[]) =>
    call('subtitle_attach', { mediaId, path, languages }),
  ownSubtitle: (mediaId: number, language: string) => call('subtitle_own_state', { mediaId, language }),
  removeOwnSubtitle: (mediaId: number, language: string) => call('subtitle_own_remove', { mediaId, language }),
  showOwnSubtitle: (mediaId: number, language: string, mine: boolean) =>
    call('subtitle_own_show', { mediaId, language, mine }),

  // bound for completeness; no view calls these
  people: (role = 'voice_actor', query = '') => call('list_people', { role, query, limit: 500 }),
  circles: (query = '') => call('list_circles', { query, limit: 500 }),
  fieldTags: (namespace: string) => call('list_field_tags', { namespace }),
  presets: () => call('organize_presets'),
  plan: (workIds: number[], template: string) => call('organize_plan', { workIds, template }),
  apply: (batchId: number) => call('organize_apply', { batchId }),
  allWorkIds: () => call('organize_work_ids'),
  groups: (kind: string) => call('organize_groups', { kind, perGroup: 24, maxGroups: 60 }),
};
