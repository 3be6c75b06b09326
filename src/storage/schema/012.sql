-- Catalogue schema, version 12: organizer evidence and folder-layout journal,
-- subtitle studio projects, edits and glossary.
BEGIN IMMEDIATE;

CREATE TABLE work_evidence (
  id INTEGER PRIMARY KEY,
  work_id INTEGER NOT NULL REFERENCES work(id) ON DELETE CASCADE,
  field TEXT NOT NULL
    CHECK (field IN ('voice_actor', 'circle', 'illustrator', 'writer', 'composer', 'genre', 'language')),
  value TEXT NOT NULL CHECK (length(value) BETWEEN 1 AND 128),
  value_key TEXT NOT NULL CHECK (length(value_key) BETWEEN 1 AND 128),
  source TEXT NOT NULL CHECK (source IN ('folder', 'file', 'readme', 'ocr', 'user')),
  confidence_bp INTEGER NOT NULL CHECK (confidence_bp BETWEEN 0 AND 10000),
  status TEXT NOT NULL DEFAULT 'suggested' CHECK (status IN ('suggested', 'accepted', 'rejected')),
  detail TEXT NOT NULL DEFAULT '' CHECK (length(detail) <= 512),
  updated_ms INTEGER NOT NULL,
  UNIQUE (work_id, field, value_key)
) STRICT;

CREATE INDEX work_evidence_field ON work_evidence (field, status, value_key);

CREATE TABLE work_organized (
  work_id INTEGER PRIMARY KEY REFERENCES work(id) ON DELETE CASCADE,
  signature TEXT NOT NULL,
  analyzed_ms INTEGER NOT NULL
) STRICT;

CREATE TABLE organize_batch (
  id INTEGER PRIMARY KEY,
  created_ms INTEGER NOT NULL,
  template TEXT NOT NULL CHECK (length(template) BETWEEN 1 AND 256),
  state TEXT NOT NULL DEFAULT 'planned'
    CHECK (state IN ('planned', 'running', 'done', 'failed', 'undone')),
  note TEXT NOT NULL DEFAULT ''
) STRICT;

CREATE TABLE organize_op (
  id INTEGER PRIMARY KEY,
  batch_id INTEGER NOT NULL REFERENCES organize_batch(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL CHECK (seq >= 0),
  kind TEXT NOT NULL CHECK (kind IN ('move_dir', 'move_file')),
  work_id INTEGER REFERENCES work(id) ON DELETE SET NULL,
  root_id INTEGER NOT NULL REFERENCES library_root(id) ON DELETE CASCADE,
  from_rel BLOB NOT NULL,
  to_rel BLOB NOT NULL,
  state TEXT NOT NULL DEFAULT 'planned'
    CHECK (state IN ('planned', 'done', 'undone', 'skipped', 'failed')),
  error TEXT,
  UNIQUE (batch_id, seq)
) STRICT;

CREATE TABLE subtitle_project (
  id INTEGER PRIMARY KEY,
  work_id INTEGER NOT NULL REFERENCES work(id) ON DELETE CASCADE,
  target_lang TEXT NOT NULL
    CHECK (length(target_lang) BETWEEN 2 AND 8 AND target_lang NOT GLOB '*[^a-z-]*'),
  rights TEXT NOT NULL CHECK (rights IN ('own_work', 'licensed', 'personal')),
  rights_note TEXT NOT NULL DEFAULT '' CHECK (length(rights_note) <= 1024),
  licensor TEXT NOT NULL DEFAULT '' CHECK (length(licensor) <= 256),
  translator TEXT NOT NULL DEFAULT '' CHECK (length(translator) <= 256),
  reviewer TEXT NOT NULL DEFAULT '' CHECK (length(reviewer) <= 256),
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'review', 'final')),
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL,
  CHECK (rights <> 'licensed' OR length(rights_note) >= 1),
  UNIQUE (work_id, target_lang)
) STRICT;

CREATE TABLE subtitle_edit (
  project_id INTEGER NOT NULL REFERENCES subtitle_project(id) ON DELETE CASCADE,
  span_id INTEGER NOT NULL REFERENCES analysis_span(id) ON DELETE CASCADE,
  text TEXT NOT NULL CHECK (length(text) <= 4096),
  note TEXT NOT NULL DEFAULT '' CHECK (length(note) <= 1024),
  locked INTEGER NOT NULL DEFAULT 0 CHECK (locked IN (0, 1)),
  updated_ms INTEGER NOT NULL,
  PRIMARY KEY (project_id, span_id)
) STRICT;

CREATE TABLE glossary_term (
  id INTEGER PRIMARY KEY,
  scope TEXT NOT NULL CHECK (scope IN ('global', 'circle', 'work')),
  scope_id INTEGER NOT NULL DEFAULT 0,
  target_lang TEXT NOT NULL CHECK (length(target_lang) BETWEEN 2 AND 8),
  source TEXT NOT NULL CHECK (length(source) BETWEEN 1 AND 128),
  target TEXT NOT NULL CHECK (length(target) BETWEEN 1 AND 128),
  note TEXT NOT NULL DEFAULT '' CHECK (length(note) <= 512),
  UNIQUE (scope, scope_id, target_lang, source)
) STRICT;

PRAGMA user_version = 12;
COMMIT;
