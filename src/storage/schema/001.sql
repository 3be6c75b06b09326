-- Catalogue schema, version 1.
-- The lines before the first transaction are the settings that every
-- catalogue connection applies when it is opened.
PRAGMA foreign_keys = ON;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = FULL;
PRAGMA busy_timeout = 3000;
PRAGMA cache_size = -8192;
PRAGMA temp_store = FILE;

BEGIN IMMEDIATE;

CREATE TABLE library_root (
  id INTEGER PRIMARY KEY,
  native_path BLOB NOT NULL,
  path_key BLOB NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  volume_key TEXT,
  access_state TEXT NOT NULL DEFAULT 'available'
    CHECK (access_state IN ('available', 'offline', 'permission_required')),
  last_scan_epoch INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE TABLE organization (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('studio', 'circle', 'publisher', 'other')),
  parent_id INTEGER REFERENCES organization(id) ON DELETE SET NULL,
  CHECK (parent_id IS NULL OR parent_id <> id)
) STRICT;

CREATE TABLE contributor (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('person', 'character', 'group')),
  aliases_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(aliases_json))
) STRICT;

CREATE TABLE work (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  organization_id INTEGER REFERENCES organization(id) ON DELETE SET NULL,
  work_type TEXT NOT NULL DEFAULT 'other'
    CHECK (work_type IN ('voice', 'music', 'comic', 'illustration', 'video', 'other')),
  rj_code TEXT UNIQUE
    CHECK (rj_code IS NULL OR (substr(rj_code, 1, 2) = 'RJ'
                               AND length(rj_code) BETWEEN 8 AND 12
                               AND substr(rj_code, 3) NOT GLOB '*[^0-9]*')),
  dlsite_product_url TEXT,
  catalog_state TEXT NOT NULL DEFAULT 'local'
    CHECK (catalog_state IN ('local', 'user_confirmed', 'provider_verified')),
  metadata_source TEXT NOT NULL DEFAULT 'local',
  edition TEXT,
  series_name TEXT,
  language TEXT,
  release_date TEXT,
  description TEXT NOT NULL DEFAULT '',
  metadata_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(metadata_json))
) STRICT;

CREATE TABLE work_credit (
  work_id INTEGER NOT NULL REFERENCES work(id) ON DELETE CASCADE,
  contributor_id INTEGER NOT NULL REFERENCES contributor(id) ON DELETE CASCADE,
  role TEXT NOT NULL
    CHECK (role IN ('performer', 'voice_actor', 'illustrator', 'writer', 'composer', 'character', 'other')),
  PRIMARY KEY (work_id, contributor_id, role)
) STRICT;

CREATE INDEX work_credit_person ON work_credit (contributor_id, work_id);

CREATE TABLE media_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  work_id INTEGER REFERENCES work(id) ON DELETE SET NULL,
  kind TEXT NOT NULL CHECK (kind IN ('image', 'video', 'audio')),
  title TEXT NOT NULL,
  normalized_title TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'main' CHECK (role IN ('main', 'cover', 'track', 'page', 'bonus')),
  track_number INTEGER CHECK (track_number IS NULL OR track_number > 0),
  disc_number INTEGER CHECK (disc_number IS NULL OR disc_number > 0),
  page_number INTEGER CHECK (page_number IS NULL OR page_number > 0),
  favorite INTEGER NOT NULL DEFAULT 0 CHECK (favorite IN (0, 1)),
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1 CHECK (revision > 0)
) STRICT;

CREATE INDEX media_gallery ON media_item (created_ms DESC, id DESC);
CREATE INDEX media_work ON media_item (work_id, disc_number, track_number, id);
CREATE INDEX media_title ON media_item (normalized_title, id);

CREATE TABLE file_entry (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  media_id INTEGER NOT NULL REFERENCES media_item(id) ON DELETE CASCADE,
  root_id INTEGER NOT NULL REFERENCES library_root(id),
  relative_path BLOB NOT NULL,
  path_key BLOB NOT NULL,
  display_name TEXT NOT NULL,
  filesystem_id BLOB,
  byte_size INTEGER NOT NULL CHECK (byte_size >= 0),
  mtime_ns INTEGER NOT NULL,
  revision INTEGER NOT NULL DEFAULT 1 CHECK (revision > 0),
  scan_epoch INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'present' CHECK (state IN ('present', 'missing', 'unreadable')),
  is_primary INTEGER NOT NULL DEFAULT 1 CHECK (is_primary IN (0, 1)),
  mime TEXT,
  container TEXT,
  video_codec TEXT,
  audio_codec TEXT,
  duration_ms INTEGER CHECK (duration_ms IS NULL OR duration_ms >= 0),
  width INTEGER CHECK (width IS NULL OR width > 0),
  height INTEGER CHECK (height IS NULL OR height > 0),
  sample_rate INTEGER CHECK (sample_rate IS NULL OR sample_rate > 0),
  channels INTEGER CHECK (channels IS NULL OR channels > 0),
  UNIQUE (root_id, path_key)
) STRICT;

CREATE UNIQUE INDEX file_primary ON file_entry (media_id) WHERE is_primary = 1;
CREATE INDEX file_media ON file_entry (media_id, id);
CREATE INDEX file_scan ON file_entry (root_id, scan_epoch, id);

CREATE TABLE media_credit (
  media_id INTEGER NOT NULL REFERENCES media_item(id) ON DELETE CASCADE,
  contributor_id INTEGER NOT NULL REFERENCES contributor(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  PRIMARY KEY (media_id, contributor_id, role)
) STRICT;

CREATE INDEX media_credit_person ON media_credit (contributor_id, media_id);

CREATE TABLE tag (
  id INTEGER PRIMARY KEY,
  namespace TEXT NOT NULL,
  canonical_key TEXT NOT NULL,
  display_name TEXT NOT NULL,
  UNIQUE (namespace, canonical_key)
) STRICT;

CREATE TABLE tag_alias (
  namespace TEXT NOT NULL,
  normalized_alias TEXT NOT NULL,
  tag_id INTEGER NOT NULL REFERENCES tag(id) ON DELETE CASCADE,
  PRIMARY KEY (namespace, normalized_alias)
) STRICT;

CREATE TABLE tag_edge (
  parent_id INTEGER NOT NULL REFERENCES tag(id) ON DELETE CASCADE,
  child_id INTEGER NOT NULL REFERENCES tag(id) ON DELETE CASCADE,
  PRIMARY KEY (parent_id, child_id),
  CHECK (parent_id <> child_id)
) STRICT;

-- Refuses an edge whose parent is already reachable from its child. UNION
-- (not UNION ALL) makes the walk a set, so it ends even on a stored cycle.
CREATE TRIGGER tag_edge_cycle BEFORE INSERT ON tag_edge
BEGIN
  SELECT RAISE(ABORT, 'tag hierarchy cycle')
  WHERE NEW.parent_id IN (
    WITH RECURSIVE descendant(id) AS (
      SELECT child_id FROM tag_edge WHERE parent_id = NEW.child_id
      UNION
      SELECT edge.child_id FROM tag_edge AS edge JOIN descendant ON edge.parent_id = descendant.id
    )
    SELECT id FROM descendant
  );
END;

CREATE TRIGGER tag_edge_immutable BEFORE UPDATE ON tag_edge
BEGIN
  SELECT RAISE(ABORT, 'replace edge with delete and insert');
END;

CREATE TABLE manual_tag (
  media_id INTEGER NOT NULL REFERENCES media_item(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES tag(id) ON DELETE CASCADE,
  accepted INTEGER NOT NULL CHECK (accepted IN (0, 1)),
  updated_ms INTEGER NOT NULL,
  PRIMARY KEY (media_id, tag_id)
) STRICT;

CREATE INDEX manual_tag_filter ON manual_tag (tag_id, accepted, media_id);

CREATE TABLE processor (
  id TEXT NOT NULL PRIMARY KEY,
  engine TEXT NOT NULL CHECK (engine IN ('native', 'onnx', 'whisper')),
  model_name TEXT NOT NULL,
  model_revision TEXT NOT NULL,
  artifact_sha256 TEXT,
  license_spdx TEXT NOT NULL,
  manifest_json TEXT NOT NULL CHECK (json_valid(manifest_json))
) STRICT;

CREATE TABLE analysis_run (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL REFERENCES file_entry(id) ON DELETE CASCADE,
  file_revision INTEGER NOT NULL CHECK (file_revision > 0),
  stage TEXT NOT NULL,
  processor_id TEXT NOT NULL REFERENCES processor(id),
  config_digest TEXT NOT NULL,
  provider TEXT NOT NULL,
  precision TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  completed_ms INTEGER NOT NULL,
  elapsed_ms INTEGER NOT NULL CHECK (elapsed_ms >= 0),
  UNIQUE (file_id, file_revision, stage, processor_id, config_digest)
) STRICT;

CREATE UNIQUE INDEX analysis_active ON analysis_run (file_id, stage) WHERE active = 1;

CREATE TABLE tag_evidence (
  run_id INTEGER NOT NULL REFERENCES analysis_run(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES tag(id) ON DELETE CASCADE,
  confidence_bp INTEGER NOT NULL CHECK (confidence_bp BETWEEN 0 AND 10000),
  decision TEXT NOT NULL CHECK (decision IN ('suggested', 'accepted')),
  evidence_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(evidence_json)),
  PRIMARY KEY (run_id, tag_id)
) STRICT;

CREATE INDEX tag_evidence_filter ON tag_evidence (tag_id, decision, run_id);

-- Tags in force on each media item: the user's accepted tags, then the
-- strongest accepted analysis finding of a current run for every tag the
-- user has not decided on (accepted or rejected).
CREATE VIEW effective_media_tag AS
SELECT manual.media_id AS media_id,
       manual.tag_id AS tag_id,
       'user' AS source,
       10000 AS confidence_bp
FROM manual_tag AS manual
WHERE manual.accepted = 1
UNION ALL
SELECT file.media_id, evidence.tag_id, 'analysis', max(evidence.confidence_bp)
FROM tag_evidence AS evidence
JOIN analysis_run AS run ON run.id = evidence.run_id
JOIN file_entry AS file ON file.id = run.file_id
WHERE evidence.decision = 'accepted'
  AND run.active = 1
  AND run.file_revision = file.revision
  AND NOT EXISTS (SELECT 1 FROM manual_tag AS decided
                  WHERE decided.media_id = file.media_id AND decided.tag_id = evidence.tag_id)
GROUP BY file.media_id, evidence.tag_id;

CREATE TABLE marker (
  id INTEGER PRIMARY KEY,
  media_id INTEGER NOT NULL REFERENCES media_item(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  start_ms INTEGER NOT NULL CHECK (start_ms >= 0),
  end_ms INTEGER,
  primary_tag_id INTEGER REFERENCES tag(id) ON DELETE SET NULL,
  CHECK (end_ms IS NULL OR end_ms >= start_ms)
) STRICT;

CREATE TABLE marker_tag (
  marker_id INTEGER NOT NULL REFERENCES marker(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES tag(id) ON DELETE CASCADE,
  PRIMARY KEY (marker_id, tag_id)
) STRICT;

CREATE INDEX marker_media ON marker (media_id, start_ms);

CREATE TABLE fingerprint (
  file_id INTEGER NOT NULL REFERENCES file_entry(id) ON DELETE CASCADE,
  file_revision INTEGER NOT NULL,
  algorithm TEXT NOT NULL,
  digest BLOB NOT NULL,
  is_full_file INTEGER NOT NULL CHECK (is_full_file IN (0, 1)),
  PRIMARY KEY (file_id, file_revision, algorithm)
) STRICT;

CREATE INDEX fingerprint_match ON fingerprint (algorithm, digest);

CREATE TABLE derived_asset (
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL REFERENCES file_entry(id) ON DELETE CASCADE,
  file_revision INTEGER NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('thumbnail', 'frame', 'waveform', 'preview')),
  recipe_version TEXT NOT NULL,
  position_ms INTEGER NOT NULL DEFAULT 0 CHECK (position_ms >= 0),
  cache_key TEXT NOT NULL UNIQUE,
  byte_size INTEGER NOT NULL CHECK (byte_size >= 0),
  UNIQUE (file_id, file_revision, kind, recipe_version, position_ms)
) STRICT;

CREATE TABLE analysis_span (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES analysis_run(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL CHECK (ordinal >= 0),
  kind TEXT NOT NULL CHECK (kind IN ('ocr', 'speech', 'acoustic')),
  start_ms INTEGER CHECK (start_ms IS NULL OR start_ms >= 0),
  end_ms INTEGER,
  text TEXT NOT NULL DEFAULT '',
  confidence_bp INTEGER CHECK (confidence_bp IS NULL OR confidence_bp BETWEEN 0 AND 10000),
  detail_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(detail_json)),
  CHECK ((start_ms IS NULL) = (end_ms IS NULL)),
  CHECK (end_ms IS NULL OR end_ms >= start_ms),
  UNIQUE (run_id, ordinal)
) STRICT;

CREATE TABLE product_candidate (
  id INTEGER PRIMARY KEY,
  media_id INTEGER NOT NULL REFERENCES media_item(id) ON DELETE CASCADE,
  run_id INTEGER REFERENCES analysis_run(id) ON DELETE CASCADE,
  raw_text TEXT NOT NULL,
  normalized_code TEXT NOT NULL,
  source TEXT NOT NULL CHECK (source IN ('filename', 'folder', 'ocr', 'sidecar', 'user')),
  confidence_bp INTEGER CHECK (confidence_bp IS NULL OR confidence_bp BETWEEN 0 AND 10000),
  status TEXT NOT NULL DEFAULT 'suggested' CHECK (status IN ('suggested', 'accepted', 'rejected')),
  evidence_key TEXT NOT NULL,
  UNIQUE (media_id, evidence_key, normalized_code)
) STRICT;

CREATE TABLE job (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  idempotency_key TEXT NOT NULL UNIQUE,
  file_id INTEGER REFERENCES file_entry(id) ON DELETE CASCADE,
  input_revision INTEGER,
  stage TEXT NOT NULL,
  priority INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'queued'
    CHECK (state IN ('queued', 'running', 'paused', 'blocked', 'done', 'failed', 'cancelled')),
  attempts INTEGER NOT NULL DEFAULT 0 CHECK (attempts >= 0),
  lease_owner TEXT,
  lease_until_ms INTEGER,
  fencing_token INTEGER NOT NULL DEFAULT 0,
  next_attempt_ms INTEGER NOT NULL DEFAULT 0,
  progress_done INTEGER NOT NULL DEFAULT 0 CHECK (progress_done >= 0),
  progress_total INTEGER,
  error_code TEXT,
  payload_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(payload_json)),
  CHECK (progress_total IS NULL OR progress_total >= progress_done),
  CHECK (state <> 'running' OR (lease_owner IS NOT NULL AND lease_until_ms IS NOT NULL))
) STRICT;

CREATE INDEX job_ready ON job (state, priority DESC, next_attempt_ms, id);

CREATE TABLE embedding (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  run_id INTEGER NOT NULL REFERENCES analysis_run(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL DEFAULT 0,
  space_id TEXT NOT NULL,
  dimension INTEGER NOT NULL CHECK (dimension > 0),
  dtype TEXT NOT NULL CHECK (dtype IN ('f16', 'f32')),
  vector BLOB NOT NULL,
  CHECK (length(vector) = dimension * (CASE dtype WHEN 'f16' THEN 2 ELSE 4 END)),
  UNIQUE (run_id, ordinal, space_id)
) STRICT;

-- No foreign key on embedding_id: a "delete" row must outlive its embedding.
CREATE TABLE vector_outbox (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  embedding_id INTEGER NOT NULL,
  space_id TEXT NOT NULL,
  operation TEXT NOT NULL CHECK (operation IN ('upsert', 'delete')),
  applied_ms INTEGER
) STRICT;

CREATE INDEX vector_pending ON vector_outbox (seq) WHERE applied_ms IS NULL;

CREATE TRIGGER embedding_insert AFTER INSERT ON embedding
BEGIN
  INSERT INTO vector_outbox (embedding_id, space_id, operation)
  VALUES (NEW.id, NEW.space_id, 'upsert');
END;

CREATE TRIGGER embedding_delete AFTER DELETE ON embedding
BEGIN
  INSERT INTO vector_outbox (embedding_id, space_id, operation)
  VALUES (OLD.id, OLD.space_id, 'delete');
END;

CREATE TRIGGER embedding_immutable BEFORE UPDATE ON embedding
BEGIN
  SELECT RAISE(ABORT, 'replace embedding with delete and insert');
END;

CREATE TABLE search_document (
  id INTEGER PRIMARY KEY,
  media_id INTEGER NOT NULL REFERENCES media_item(id) ON DELETE CASCADE,
  run_id INTEGER REFERENCES analysis_run(id) ON DELETE CASCADE,
  source_key TEXT NOT NULL,
  text TEXT NOT NULL,
  UNIQUE (media_id, source_key)
) STRICT;

-- External-content index over search_document: only the trigram index is
-- stored here; reads of its column return the document's text.
CREATE VIRTUAL TABLE search_fts USING fts5(
  text,
  content = 'search_document',
  content_rowid = 'id',
  tokenize = 'trigram'
);

CREATE TRIGGER search_insert AFTER INSERT ON search_document
BEGIN
  INSERT INTO search_fts (rowid, text) VALUES (NEW.id, NEW.text);
END;

CREATE TRIGGER search_delete AFTER DELETE ON search_document
BEGIN
  INSERT INTO search_fts (search_fts, rowid, text) VALUES ('delete', OLD.id, OLD.text);
END;

CREATE TRIGGER search_update AFTER UPDATE ON search_document
BEGIN
  INSERT INTO search_fts (search_fts, rowid, text) VALUES ('delete', OLD.id, OLD.text);
  INSERT INTO search_fts (rowid, text) VALUES (NEW.id, NEW.text);
END;

-- A new file revision retires every analysis run of the file; the runs'
-- embeddings leave through the outbox and their documents leave the index.
CREATE TRIGGER file_revision_changed AFTER UPDATE OF revision ON file_entry
WHEN NEW.revision <> OLD.revision
BEGIN
  UPDATE analysis_run SET active = 0 WHERE file_id = NEW.id;
  DELETE FROM embedding
  WHERE run_id IN (SELECT id FROM analysis_run WHERE file_id = NEW.id);
  DELETE FROM search_document
  WHERE run_id IN (SELECT id FROM analysis_run WHERE file_id = NEW.id);
END;

CREATE TABLE smart_collection (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  filter_json TEXT NOT NULL CHECK (json_valid(filter_json)),
  sort_order INTEGER NOT NULL DEFAULT 0
) STRICT;

PRAGMA user_version = 1;
COMMIT;
