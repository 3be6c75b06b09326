// Generated from command-table.json by `npm run gen:commands`; do not edit.
// Every backend command's arguments and answer, as the handlers read and write them.

export interface ListFilter {
  query?: string;
  semantic_ids?: number[] | null;
  root_id?: number | null;
  kind?: string | null;
  tag_id?: number | null;
  favorite?: boolean;
  needs_review?: boolean;
  subtitle_ready?: boolean;
  duplicates?: boolean;
  person_id?: number | null;
  circle_id?: number | null;
  shelf_id?: number | null;
  missing?: string | null;
  person_role?: string | null;
  work_type?: string | null;
  all_ages_only?: boolean | null;
  sort?: string | null;
}

export interface SubtitleScope {
  media_id?: number | null;
  work_id?: number | null;
  root_id?: number | null;
  work_ids?: number[] | null;
  front?: boolean;
  only?: boolean;
  library?: boolean;
}

export interface SubLine {
  startMs: number;
  endMs: number;
  jp: string;
  translation?: string | null;
}

export interface NowPlayingInput {
  mediaId: number;
  title: string;
  durationMs: number;
  lines: SubLine[];
}

export interface FilenameParseRequest {
  pattern?: string;
  ignored_words?: string[];
  whitespace_chars?: string;
  capitalize_title?: boolean;
  media_ids?: number[] | null;
  root_id?: number | null;
  apply?: boolean;
  set_title?: boolean;
  set_date?: boolean;
  set_rating?: boolean;
  set_performers?: boolean;
  set_studio?: boolean;
  set_tags?: boolean;
}

export interface ProjectInput {
  work_id: number;
  target_lang: string;
  rights: string;
  rights_note?: string;
  licensor?: string;
  translator?: string;
  reviewer?: string;
}

export interface MediaTagEntry {
  id: number;
  name: string;
  confidence_bp: number;
  source: string;
  namespace: string;
  key: string;
}

export interface MediaRow {
  id: number;
  title: string;
  kind: string;
  created_ms: number;
  revision: number;
  favorite: boolean;
  work_id: number | null;
  duration_ms: number | null;
  track_number: number | null;
  disc_number: number | null;
  tags: MediaTagEntry[];
  duplicate: 'exact' | 'near' | null;
  duplicate_group: number | null;
  has_sprite: boolean;
  play_count: number;
  resume_ms: number | null;
  subtitle_offset_ms: number;
  variant?: string | null;
  format?: string | null;
}

export interface MediaPage {
  items: MediaRow[];
  total: number;
  start_index: number;
  snapshot: unknown;
  next_cursor: unknown;
  prev_cursor: unknown;
}

export interface MediaDetail {
  media: MediaRow;
  file_name: string;
  file_state: string;
  mime: string | null;
  work_title: string | null;
  product_code: string | null;
  cover_id: number | null;
  track_number: number | null;
  subtitle_source: string | null;
}

export interface WorkRow {
  id: number;
  title: string;
  rj_code: string | null;
  circle: string | null;
  cover_id: number | null;
  track_count: number;
  subtitle_ready: number;
  subtitle_wanted: number;
  ai_status: string;
  voice_actors: string | null;
  original_title: string | null;
  release_date: string | null;
  age_category: number | null;
  dlsite_code: string | null;
  dlsite_state: string | null;
  metadata_missing: boolean;
  work_type: string | null;
  work_type_label: string | null;
}

export interface WorksPage {
  items: WorkRow[];
  total: number;
  next_offset: number | null;
}

export interface Translations {
  [key: string]: string | null;
}

export interface TranscriptCue {
  display_start_ms: number;
  display_end_ms: number;
  text: string;
  translations?: Translations | null;
}

export interface TranscriptSentence {
  id: number;
  start_ms: number;
  end_ms: number;
  display_start_ms: number;
  display_end_ms: number;
  text: string;
  translations?: Translations | null;
  cues?: TranscriptCue[] | null;
}

export interface TranscriptPage {
  items: TranscriptSentence[];
  next_cursor: unknown;
  subtitle_files?: boolean;
}

export interface SmartTag {
  id: number;
  name: string;
  work_count: number;
  media_count: number;
}

export interface HiddenWorkFailure {
  work_id: number;
  title: string;
  code: string;
}

export interface HideWorksResult {
  done: number;
  files: number;
  failed: HiddenWorkFailure[];
}

export interface ExcludedEntry {
  id: number;
  name: string;
  path: string;
  added_ms: number;
  is_file: boolean;
  exists: boolean;
  inside_root: boolean;
}

export interface ExcludePattern {
  id: number;
  pattern: string;
}

export interface RootListEntry {
  id: number;
  name: string;
  available: boolean;
  parent_id: number | null;
  depth: number;
  group_id: number | null;
}

export interface LibraryProgress {
  sequence: number;
  generation: number;
  status: 'idle' | 'running' | 'completed' | 'failed' | 'resuming';
  root_id: number | null;
  discovered: number;
  indexed: number;
  pending: number;
  queued_roots: number[];
  notice: string | null;
  intake: string | null;
  skipped: number;
  error: string | null;
  analysis_error: string | null;
  probed: number;
  probe_total: number;
}

export interface SearchHit {
  media_id: number;
  work_id: number | null;
  work_title: string | null;
  cover_id: number | null;
  media_title: string;
  start_ms: number;
  text?: string;
  translation?: string | null;
  [key: string]: unknown;
}

export interface PlaybackAsset {
  url: string;
  token: string;
  mime: string;
  kind: string;
  playback_note?: string;
}

export interface SpriteMeta {
  columns: number;
  rows: number;
  cell_width: number;
  cell_height: number;
  count: number;
  step_ms: number;
}

export interface SpriteInfo {
  asset: PlaybackAsset;
  meta: SpriteMeta;
}

export interface Waveform {
  peaks: number[];
  duration_ms: number;
}

export interface AnalysisFailure {
  media_id: number;
  name: string;
  stage: string;
  [key: string]: unknown;
}

export interface AnalysisFailures {
  count: number;
  files: AnalysisFailure[];
}

export interface TranscriptProgress {
  total: number;
  done: number;
  waiting: number;
  redo: number;
}

export interface SubtitleSummary {
  tracks: number;
  ready: number;
  wanted: number;
  running: number;
  transcribed: number;
  lines_done?: number;
  lines_total?: number;
  waiting_pack?: number;
}

export interface LiveItem {
  work_id: number | null;
  media_id: number;
  title: string;
  rj_code?: string | null;
  track: string;
  stage: 'transcribe' | 'translate';
  percent?: number | null;
  done?: number | null;
  total?: number | null;
}

export interface WaitingWork {
  work_id: number | null;
  media_id: number;
  title: string;
  rj_code?: string | null;
  cover_id?: number | null;
  position: number;
  explicit?: boolean;
  playing?: boolean;
  tracks?: number | null;
  total_tracks?: number | null;
  transcribed_tracks?: number | null;
  translated_tracks?: number | null;
}

export interface SubtitleQueue {
  now: LiveItem[];
  next: WaitingWork[];
  waiting_works: number;
  library_works?: number | null;
  library_rest: number;
  paused: boolean;
  waiting_for?: 'speech_pack' | null;
}

export interface SubtitlePace {
  speed: 'max' | 'normal' | 'quiet';
  reason?: string | null;
  [key: string]: unknown;
}

export interface PackStatus {
  state: 'missing' | 'downloading' | 'installing' | 'verifying' | 'installed' | 'failed';
  done_bytes?: number;
  total_bytes?: number;
  error?: string | null;
  name?: string;
  license?: string;
  revision?: string;
  [key: string]: unknown;
}

export interface AsrStatus {
  enabled: boolean;
  default_enabled: boolean;
  active: boolean;
  unusable: boolean;
  pack: PackStatus;
}

export interface TranslationLanguage {
  code: string;
  label: string;
}

export interface TranslationStatus {
  enabled: boolean;
  targets: string[];
  languages: TranslationLanguage[];
  runtime_ready: boolean;
  pack: PackStatus;
  asr: AsrStatus;
  queued: number;
  running: number;
  lines: number;
  error: string | null;
  [key: string]: unknown;
}

export interface ExternalPreset {
  id: string;
  label: string;
  default_endpoint: string;
  default_model: string;
  local: boolean;
  anthropic: boolean;
}

export interface ExternalTranslationConfig {
  presets: ExternalPreset[];
  provider: string;
  endpoint_url: string;
  model: string;
  has_key: boolean;
  has_endpoint: boolean;
  enabled: boolean;
  notice_active: boolean;
  offline: boolean;
  local: boolean;
  preset_instruction: string;
}

export interface CleanReport {
  checked: number;
  missing: number;
  restored: number;
  removed: number;
}

export interface ExchangeCounts {
  performers: number;
  studios: number;
  tags: number;
  scenes: number;
  images: number;
  unmatched?: number;
  skipped?: string[];
  [key: string]: unknown;
}

export interface AutoTagCounts {
  scanned: number;
  performers_linked: number;
  studios_linked: number;
  tags_linked: number;
}

export interface ParsedRow {
  media_id: number;
  file_name: string;
  title: string | null;
  date: string | null;
  rating: number | null;
  performers: string[];
  studio: string | null;
  tags: string[];
}

export interface FilenameParseResult {
  scanned: number;
  matched: number;
  applied: number;
  rows: ParsedRow[];
}

export interface SimilarProgress {
  done: number;
  total: number;
}

export interface GenerateStatus {
  queued: number;
  running: number;
  pending: number;
  done: number;
  failed: number;
  uncovered: number;
  last_error: string | null;
}

export interface Settings {
  [key: string]: unknown;
}

export interface LanInfo {
  ip: string;
  port: number;
  url: string;
  token: string;
}

export interface LanStatus {
  running: boolean;
  info: LanInfo | null;
}

export interface StoreStatus {
  state: 'idle' | 'waiting' | 'running' | 'blocked';
  done: number;
  total: number;
  fetched: number;
  notFound: number;
  failed: number;
  nextAtMs: number | null;
  blockedUntilMs: number | null;
  lastError: string | null;
}

export interface FetchAnswer {
  queued: number;
  alreadyFetched: number;
  noCode: number;
  cacheApplied: number;
  startedMs: number | null;
}

export interface StoreSettings {
  consented: boolean;
  genres: boolean;
  allAgesOnly: boolean;
  [key: string]: unknown;
}

export interface StoreWork {
  code: string;
  url: string;
  state: string;
  title: string | null;
  titleKana: string | null;
  [key: string]: unknown;
}

export interface NameCount {
  id: number;
  name: string;
  works: number;
}

export interface Classifications {
  voice_actor: NameCount[];
  circle: NameCount[];
  illustrator: NameCount[];
  genre: NameCount[];
}

export interface WorkTypeEntry {
  work_type: string;
  label: string | null;
  works: number;
}

export interface WorkPeople {
  circle: NameCount | null;
  voice_actors: NameCount[];
  illustrators: NameCount[];
  writers: NameCount[];
  composers: NameCount[];
  tags: NameCount[];
  suggestions: number;
}

export interface OrganizeStats {
  works: number;
  with_voice_actor: number;
  with_circle: number;
  voice_actors: number;
  circles: number;
  suggestions: number;
}

export interface Suggestion {
  id: number;
  field: string;
  value: string;
  source: string;
  confidence_bp: number;
  status: string;
  detail: string;
  work_id: number;
  work_title: string;
}

export interface EvidenceRow {
  id: number;
  field: string;
  value: string;
  source: string;
  confidence_bp: number;
  status: string;
  detail: string;
}

export interface AnalysisSummary {
  works: number;
  skipped: number;
  applied: number;
  suggested: number;
}

export interface WorkGroup {
  id: number | null;
  name: string;
  total: number;
  works: WorkRow[];
}

export interface LayoutBatch {
  batch_id: number;
  created_ms: number;
  template: string;
  state: string;
  moves: number;
  done: number;
}

export interface BatchMove {
  seq: number;
  kind: string;
  work_id: number;
  title: string;
  from: string;
  to: string;
  state: string;
  error: string | null;
}

export interface BatchSkip {
  work_id: number;
  title: string;
  reason: string;
}

export interface BatchView {
  batch_id: number;
  template: string;
  state: string;
  moves: BatchMove[];
  skipped: BatchSkip[];
  split?: BatchSkip[];
}

export interface ShelfEntry {
  id: number;
  parent_id: number | null;
  name: string;
  works: number;
  shelves: number;
  cover_ids: number[];
}

export interface ShelfPath {
  id: number;
  path: string;
}

export interface StudioProject {
  id: number;
  work_id: number;
  work_title: string;
  code: string | null;
  circle: string | null;
  target_lang: string;
  rights: string;
  rights_note: string;
  licensor: string;
  translator: string;
  reviewer: string;
  status: string;
  lines: number;
  machine: number;
  edited: number;
  locked: number;
  updated_ms: number;
}

export interface StudioLine {
  span_id: number;
  media_id: number;
  track: string;
  start_ms: number;
  end_ms: number;
  source: string;
  machine: string | null;
  edit: string | null;
  note: string;
  locked: boolean;
}

export interface QaIssue {
  span_id: number;
  code: string;
  severity: string;
  detail: string;
}

export interface GlossaryTerm {
  id: number;
  scope: string;
  scope_id: number;
  target_lang: string;
  source: string;
  target: string;
  note: string;
}

export interface StudioExportResult {
  files: string[];
  lines: number;
  issues: number;
}

export interface PackImportResult {
  work_title: string;
  language: string;
  tracks: number;
  matched: number;
  lines: number;
  files_written: number;
  unmatched: string[];
  too_large: string[];
}

export interface AttachedOwnSubtitle {
  media_id: number;
  track: string;
  language: string;
  applied: number;
  unmatched: number;
}

export interface OwnSubtitleState {
  own: number;
  parked: number;
  machine: number;
}

// The argument object of each command.
export interface CommandArgs {
  add_exclude_pattern: {
    pattern: string;
  };
  add_roots: {
    paths: string[];
  };
  add_work_tags: {
    workIds: number[];
    names: string[];
  };
  adjacent_media: {
    filter: ListFilter;
    mediaId: number;
    delta: number;
  };
  analysis_failures: Record<string, never>;
  auto_tag: {
    scope?: unknown | null;
  };
  cancel_generate: Record<string, never>;
  cancel_prepare: {
    scope: SubtitleScope;
  };
  cancel_translation_pack: Record<string, never>;
  choose_directory: {
    title?: string | null;
  };
  choose_files: {
    title?: string | null;
  };
  choose_roots: {
    title?: string | null;
  };
  clean_missing: {
    remove?: boolean | null;
  };
  clear_external_translation_endpoint: Record<string, never>;
  delete_translation_pack: Record<string, never>;
  dlsite_cancel: Record<string, never>;
  dlsite_fetch: {
    workIds?: number[] | null;
    missingOnly?: boolean | null;
    refresh?: boolean | null;
    answeredAfter?: number | null;
  };
  dlsite_open: {
    code: string;
  };
  dlsite_settings: Record<string, never>;
  dlsite_status: Record<string, never>;
  dlsite_work: {
    workId: number;
  };
  download_translation_pack: Record<string, never>;
  enqueue_generate: {
    options?: unknown | null;
    mediaIds?: number[] | null;
  };
  erase_app_data: Record<string, never>;
  export_catalogue: {
    directory: string;
  };
  export_transcript: {
    mediaId: number;
    format: string;
    langs: string[];
    offsetMs: number;
  };
  external_translation_config: Record<string, never>;
  generate_status: Record<string, never>;
  get_media: {
    mediaId: number;
  };
  get_settings: Record<string, never>;
  get_waveform: {
    mediaId: number;
  };
  hide_works: {
    workIds: number[];
  };
  import_catalogue: {
    directory: string;
  };
  install_translation_pack: {
    title?: string | null;
  };
  lan_start: {
    track: NowPlayingInput;
  };
  lan_status: Record<string, never>;
  lan_stop: Record<string, never>;
  lan_update: {
    track?: NowPlayingInput | null;
  };
  library_classifications: Record<string, never>;
  library_work_types: Record<string, never>;
  list_circles: {
    query?: string | null;
    limit?: number | null;
  };
  list_exclude_patterns: Record<string, never>;
  list_excluded: Record<string, never>;
  list_field_tags: {
    namespace: string;
  };
  list_media: {
    filter: ListFilter;
    cursor?: unknown | null;
    limit: number;
  };
  list_people: {
    role: string;
    query?: string | null;
    limit?: number | null;
  };
  list_roots: Record<string, never>;
  list_smart_tags: Record<string, never>;
  list_track_ids: {
    workId: number;
    mediaId?: number | null;
  };
  list_tracks: {
    workId: number;
    afterId?: number | null;
    limit: number;
  };
  list_transcript: {
    mediaId: number;
    cursor?: unknown | null;
    query?: string | null;
    limit: number;
    targets?: string[] | null;
  };
  list_works: {
    filter: ListFilter;
    offset: number;
    limit: number;
  };
  open_external: {
    target: string;
  };
  organize_analyze: {
    workIds?: number[] | null;
    force?: boolean | null;
  };
  organize_apply: {
    batchId: number;
  };
  organize_batch: {
    batchId: number;
  };
  organize_batches: Record<string, never>;
  organize_decide: {
    evidenceId: number;
    accept: boolean;
  };
  organize_evidence: {
    workId: number;
  };
  organize_groups: {
    kind: string;
    perGroup?: number | null;
    maxGroups?: number | null;
  };
  organize_plan: {
    workIds: number[];
    template: string;
  };
  organize_presets: Record<string, never>;
  organize_stats: Record<string, never>;
  organize_suggestions: {
    limit?: number | null;
  };
  organize_undo: {
    batchId: number;
  };
  organize_work_ids: Record<string, never>;
  parse_filenames: {
    request: FilenameParseRequest;
  };
  peek_waveform: {
    mediaId: number;
  };
  prefetch_waveform: {
    mediaId: number;
  };
  prepare_generated: {
    mediaId: number;
    kind: string;
  };
  prepare_playback: {
    mediaId: number;
    compatible?: boolean | null;
  };
  prepare_similar: Record<string, never>;
  prepare_subtitles: {
    scope: SubtitleScope;
  };
  prepare_thumbnail: {
    mediaId: number;
  };
  prioritize_translation: {
    mediaId: number;
  };
  record_play: {
    mediaId: number;
  };
  release_playback: {
    token: string;
  };
  remove_exclude_pattern: {
    id: number;
  };
  remove_root: {
    rootId: number;
  };
  remove_work_tag: {
    workIds: number[];
    tagId: number;
  };
  reorder_subtitle_queue: {
    workIds: number[];
  };
  rescan_root: {
    rootId: number;
  };
  restore_excluded: {
    id: number;
  };
  restore_subtitle_request: {
    workId?: number | null;
    mediaId?: number | null;
  };
  retry_failed_analysis: {
    mediaId?: number | null;
  };
  save_progress: {
    mediaId: number;
    playId?: number | null;
    resumeMs?: number | null;
    playedDeltaMs: number;
  };
  scan_snapshot: Record<string, never>;
  scene_search: {
    query: string;
    limit?: number | null;
  };
  search_lines: {
    query: string;
    limit?: number | null;
  };
  seek_media: {
    filter: ListFilter;
    snapshot: unknown;
    index: number;
  };
  semantic_search: {
    query: string;
  };
  set_dlsite_settings: {
    settings: Partial<StoreSettings>;
  };
  set_drop_target: {
    rootId?: number | null;
  };
  set_external_translation_enabled: {
    enabled: boolean;
  };
  set_external_translation_endpoint: {
    provider: string;
    endpointUrl: string;
    model: string;
    apiKey?: string | null;
  };
  set_favorite: {
    mediaId: number;
    favorite: boolean;
  };
  set_high_quality_asr: {
    enabled: boolean;
  };
  set_playback_active: {
    token: string;
    active: boolean;
  };
  set_setting: {
    key: string;
    value: unknown;
  };
  set_subtitle_offset: {
    mediaId: number;
    offsetMs: number;
  };
  set_subtitle_pace: {
    speed?: 'quiet' | 'normal' | 'max' | null;
    target?: 'selected' | 'folder' | 'all' | null;
  };
  set_subtitles_paused: {
    paused: boolean;
  };
  set_tag_decision: {
    mediaId: number;
    tagId: number;
    accepted: boolean;
    expectedRevision?: number | null;
  };
  set_translation: {
    enabled?: boolean | null;
    targets?: string[] | null;
  };
  set_work_field: {
    workId: number;
    field: string;
    names: string[];
  };
  set_works_favorite: {
    workIds: number[];
    favorite: boolean;
  };
  shelf_all: Record<string, never>;
  shelf_create: {
    parent?: number | null;
    name: string;
  };
  shelf_delete: {
    id: number;
  };
  shelf_list: {
    parent?: number | null;
  };
  shelf_move: {
    id: number;
    parent?: number | null;
  };
  shelf_put: {
    workIds: number[];
    shelf?: number | null;
  };
  shelf_rename: {
    id: number;
    name: string;
  };
  shelf_trail: {
    id: number;
  };
  similar_progress: Record<string, never>;
  sprite_info: {
    mediaId: number;
  };
  studio_accept_machine: {
    projectId: number;
  };
  studio_apply_player: {
    projectId: number;
  };
  studio_create: {
    input: ProjectInput;
  };
  studio_delete: {
    projectId: number;
  };
  studio_delete_term: {
    termId: number;
  };
  studio_edit: {
    projectId: number;
    spanId: number;
    text?: string | null;
    note?: string | null;
    locked?: boolean | null;
  };
  studio_export: {
    projectId: number;
    format: string;
    bilingual?: boolean | null;
  };
  studio_glossary: {
    projectId: number;
  };
  studio_import_pack: Record<string, never>;
  studio_import_tsv: {
    projectId: number;
  };
  studio_lines: {
    projectId: number;
  };
  studio_pack: {
    projectId: number;
  };
  studio_projects: Record<string, never>;
  studio_qa: {
    projectId: number;
  };
  studio_seed_glossary: {
    projectId: number;
  };
  studio_update: {
    projectId: number;
    input: ProjectInput;
    status: string;
  };
  studio_upsert_term: {
    projectId: number;
    scope: string;
    source: string;
    target: string;
    note?: string | null;
  };
  subtitle_attach: {
    mediaId?: number | null;
    path?: string | null;
    languages: string[];
  };
  subtitle_own_remove: {
    mediaId: number;
    language: string;
  };
  subtitle_own_show: {
    mediaId: number;
    language: string;
    mine: boolean;
  };
  subtitle_own_state: {
    mediaId: number;
    language: string;
  };
  subtitle_pace: Record<string, never>;
  subtitle_queue: {
    limit?: number | null;
  };
  subtitle_summary: {
    scope: SubtitleScope;
  };
  sweep_generated: Record<string, never>;
  track_subtitle_states: {
    workId: number;
  };
  transcript_progress: Record<string, never>;
  translation_status: Record<string, never>;
  work_people: {
    workId: number;
  };
}

// The answer of each command.
export interface CommandAnswers {
  add_exclude_pattern: number;
  add_roots: number[];
  add_work_tags: number;
  adjacent_media: MediaRow | null;
  analysis_failures: AnalysisFailures;
  auto_tag: AutoTagCounts;
  cancel_generate: number;
  cancel_prepare: number;
  cancel_translation_pack: null;
  choose_directory: string | null;
  choose_files: number[];
  choose_roots: number[];
  clean_missing: CleanReport;
  clear_external_translation_endpoint: ExternalTranslationConfig;
  delete_translation_pack: null;
  dlsite_cancel: null;
  dlsite_fetch: FetchAnswer;
  dlsite_open: null;
  dlsite_settings: StoreSettings;
  dlsite_status: StoreStatus;
  dlsite_work: StoreWork | null;
  download_translation_pack: null;
  enqueue_generate: number;
  erase_app_data: null;
  export_catalogue: ExchangeCounts;
  export_transcript: string | null;
  external_translation_config: ExternalTranslationConfig;
  generate_status: GenerateStatus;
  get_media: MediaDetail;
  get_settings: Settings;
  get_waveform: Waveform;
  hide_works: HideWorksResult;
  import_catalogue: ExchangeCounts;
  install_translation_pack: boolean;
  lan_start: LanInfo;
  lan_status: LanStatus;
  lan_stop: null;
  lan_update: null;
  library_classifications: Classifications;
  library_work_types: WorkTypeEntry[];
  list_circles: NameCount[];
  list_exclude_patterns: ExcludePattern[];
  list_excluded: ExcludedEntry[];
  list_field_tags: NameCount[];
  list_media: MediaPage;
  list_people: NameCount[];
  list_roots: RootListEntry[];
  list_smart_tags: SmartTag[];
  list_track_ids: number[];
  list_tracks: MediaRow[];
  list_transcript: TranscriptPage;
  list_works: WorksPage;
  open_external: null;
  organize_analyze: AnalysisSummary;
  organize_apply: BatchView;
  organize_batch: BatchView;
  organize_batches: LayoutBatch[];
  organize_decide: null;
  organize_evidence: EvidenceRow[];
  organize_groups: WorkGroup[];
  organize_plan: BatchView;
  organize_presets: string[];
  organize_stats: OrganizeStats;
  organize_suggestions: Suggestion[];
  organize_undo: BatchView;
  organize_work_ids: number[];
  parse_filenames: FilenameParseResult;
  peek_waveform: Waveform | null;
  prefetch_waveform: boolean;
  prepare_generated: PlaybackAsset | null;
  prepare_playback: PlaybackAsset | null;
  prepare_similar: SimilarProgress;
  prepare_subtitles: number;
  prepare_thumbnail: PlaybackAsset | null;
  prioritize_translation: null;
  record_play: number;
  release_playback: null;
  remove_exclude_pattern: null;
  remove_root: null;
  remove_work_tag: number;
  reorder_subtitle_queue: null;
  rescan_root: null;
  restore_excluded: boolean;
  restore_subtitle_request: number;
  retry_failed_analysis: number;
  save_progress: null;
  scan_snapshot: LibraryProgress;
  scene_search: SearchHit[];
  search_lines: SearchHit[];
  seek_media: unknown;
  semantic_search: number[];
  set_dlsite_settings: StoreSettings;
  set_drop_target: null;
  set_external_translation_enabled: ExternalTranslationConfig;
  set_external_translation_endpoint: ExternalTranslationConfig;
  set_favorite: null;
  set_high_quality_asr: null;
  set_playback_active: null;
  set_setting: null;
  set_subtitle_offset: null;
  set_subtitle_pace: SubtitlePace;
  set_subtitles_paused: null;
  set_tag_decision: null;
  set_translation: null;
  set_work_field: null;
  set_works_favorite: number;
  shelf_all: ShelfPath[];
  shelf_create: number;
  shelf_delete: null;
  shelf_list: ShelfEntry[];
  shelf_move: null;
  shelf_put: number;
  shelf_rename: null;
  shelf_trail: ShelfPath[];
  similar_progress: SimilarProgress;
  sprite_info: SpriteInfo | null;
  studio_accept_machine: number;
  studio_apply_player: number;
  studio_create: number;
  studio_delete: null;
  studio_delete_term: null;
  studio_edit: null;
  studio_export: StudioExportResult | null;
  studio_glossary: GlossaryTerm[];
  studio_import_pack: PackImportResult | null;
  studio_import_tsv: number[] | null;
  studio_lines: StudioLine[];
  studio_pack: string | null;
  studio_projects: StudioProject[];
  studio_qa: QaIssue[];
  studio_seed_glossary: number;
  studio_update: null;
  studio_upsert_term: number;
  subtitle_attach: AttachedOwnSubtitle | null;
  subtitle_own_remove: number;
  subtitle_own_show: number;
  subtitle_own_state: OwnSubtitleState;
  subtitle_pace: SubtitlePace;
  subtitle_queue: SubtitleQueue;
  subtitle_summary: SubtitleSummary;
  sweep_generated: number;
  track_subtitle_states: [number, string, number | null, number | null][];
  transcript_progress: TranscriptProgress;
  translation_status: TranslationStatus;
  work_people: WorkPeople;
}

export type CommandName = keyof CommandArgs;

// Every command name, in byte order.
export const COMMAND_NAMES: readonly CommandName[] = [
  'add_exclude_pattern',
  'add_roots',
  'add_work_tags',
  'adjacent_media',
  'analysis_failures',
  'auto_tag',
  'cancel_generate',
  'cancel_prepare',
  'cancel_translation_pack',
  'choose_directory',
  'choose_files',
  'choose_roots',
  'clean_missing',
  'clear_external_translation_endpoint',
  'delete_translation_pack',
  'dlsite_cancel',
  'dlsite_fetch',
  'dlsite_open',
  'dlsite_settings',
  'dlsite_status',
  'dlsite_work',
  'download_translation_pack',
  'enqueue_generate',
  'erase_app_data',
  'export_catalogue',
  'export_transcript',
  'external_translation_config',
  'generate_status',
  'get_media',
  'get_settings',
  'get_waveform',
  'hide_works',
  'import_catalogue',
  'install_translation_pack',
  'lan_start',
  'lan_status',
  'lan_stop',
  'lan_update',
  'library_classifications',
  'library_work_types',
  'list_circles',
  'list_exclude_patterns',
  'list_excluded',
  'list_field_tags',
  'list_media',
  'list_people',
  'list_roots',
  'list_smart_tags',
  'list_track_ids',
  'list_tracks',
  'list_transcript',
  'list_works',
  'open_external',
  'organize_analyze',
  'organize_apply',
  'organize_batch',
  'organize_batches',
  'organize_decide',
  'organize_evidence',
  'organize_groups',
  'organize_plan',
  'organize_presets',
  'organize_stats',
  'organize_suggestions',
  'organize_undo',
  'organize_work_ids',
  'parse_filenames',
  'peek_waveform',
  'prefetch_waveform',
  'prepare_generated',
  'prepare_playback',
  'prepare_similar',
  'prepare_subtitles',
  'prepare_thumbnail',
  'prioritize_translation',
  'record_play',
  'release_playback',
  'remove_exclude_pattern',
  'remove_root',
  'remove_work_tag',
  'reorder_subtitle_queue',
  'rescan_root',
  'restore_excluded',
  'restore_subtitle_request',
  'retry_failed_analysis',
  'save_progress',
  'scan_snapshot',
  'scene_search',
  'search_lines',
  'seek_media',
  'semantic_search',
  'set_dlsite_settings',
  'set_drop_target',
  'set_external_translation_enabled',
  'set_external_translation_endpoint',
  'set_favorite',
  'set_high_quality_asr',
  'set_playback_active',
  'set_setting',
  'set_subtitle_offset',
  'set_subtitle_pace',
  'set_subtitles_paused',
  'set_tag_decision',
  'set_translation',
  'set_work_field',
  'set_works_favorite',
  'shelf_all',
  'shelf_create',
  'shelf_delete',
  'shelf_list',
  'shelf_move',
  'shelf_put',
  'shelf_rename',
  'shelf_trail',
  'similar_progress',
  'sprite_info',
  'studio_accept_machine',
  'studio_apply_player',
  'studio_create',
  'studio_delete',
  'studio_delete_term',
  'studio_edit',
  'studio_export',
  'studio_glossary',
  'studio_import_pack',
  'studio_import_tsv',
  'studio_lines',
  'studio_pack',
  'studio_projects',
  'studio_qa',
  'studio_seed_glossary',
  'studio_update',
  'studio_upsert_term',
  'subtitle_attach',
  'subtitle_own_remove',
  'subtitle_own_show',
  'subtitle_own_state',
  'subtitle_pace',
  'subtitle_queue',
  'subtitle_summary',
  'sweep_generated',
  'track_subtitle_states',
  'transcript_progress',
  'translation_status',
  'work_people',
];
