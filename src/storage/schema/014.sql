-- Catalogue schema, version 14: store facts fetched on request, the store
-- as an evidence source (work_evidence rebuilt, ids kept), and the store's
-- creator id on contributors.
BEGIN IMMEDIATE;

CREATE TABLE dlsite_work (
  code TEXT PRIMARY KEY,
  work_id INTEGER REFERENCES work(id) ON DELETE SET NULL,
  state TEXT NOT NULL CHECK (state IN ('ok', 'not_found', 'error')),
  fetched_ms INTEGER NOT NULL,
  title TEXT,
  title_kana TEXT,
  circle_name TEXT,
  circle_id TEXT,
  release_date TEXT,
  work_type TEXT,
  work_type_label TEXT,
  age_category INTEGER,
  creators_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(creators_json)),
  genres_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(genres_json)),
  translations_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(translations_json))
) STRICT;

CREATE INDEX dlsite_work_work ON dlsite_work (work_id);

CREATE TABLE dlsite_queue (
  code TEXT PRIMARY KEY,
  work_id INTEGER,
  queued_ms INTEGER NOT NULL
) STRICT;

ALTER TABLE work_evidence RENAME TO work_evidence_v12;

CREATE TABLE work_evidence (
  id INTEGER PRIMARY KEY,
  work_id INTEGER NOT NULL REFERENCES work(id) ON DELETE CASCADE,
  field TEXT NOT NULL
    CHECK (field IN ('voice_actor', 'circle', 'illustrator', 'writer', 'composer', 'genre', 'language')),
  value TEXT NOT NULL CHECK (length(value) BETWEEN 1 AND 128),
  value_key TEXT NOT NULL CHECK (length(value_key) BETWEEN 1 AND 128),
  source TEXT NOT NULL CHECK (source IN ('folder', 'file', 'readme', 'ocr', 'user', 'dlsite')),
  confidence_bp INTEGER NOT NULL CHECK (confidence_bp BETWEEN 0 AND 10000),
  status TEXT NOT NULL DEFAULT 'suggested' CHECK (status IN ('suggested', 'accepted', 'rejected')),
  detail TEXT NOT NULL DEFAULT '' CHECK (length(detail) <= 512),
  updated_ms INTEGER NOT NULL,
  UNIQUE (work_id, field, value_key)
) STRICT;

INSERT INTO work_evidence
  (id, work_id, field, value, value_key, source, confidence_bp, status, detail, updated_ms)
SELECT id, work_id, field, value, value_key, source, confidence_bp, status, detail, updated_ms
FROM work_evidence_v12
ORDER BY id;

DROP TABLE work_evidence_v12;

CREATE INDEX work_evidence_field ON work_evidence (field, status, value_key);

ALTER TABLE contributor ADD COLUMN dlsite_id TEXT;

CREATE UNIQUE INDEX contributor_dlsite_id ON contributor (dlsite_id) WHERE dlsite_id IS NOT NULL;

PRAGMA user_version = 14;
COMMIT;
