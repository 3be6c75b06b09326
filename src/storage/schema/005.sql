-- Catalogue schema, version 5: on-device transcript translation.
BEGIN IMMEDIATE;

CREATE TABLE transcript_translation (
  span_id INTEGER NOT NULL REFERENCES analysis_span(id) ON DELETE CASCADE,
  target_lang TEXT NOT NULL
    CHECK (length(target_lang) BETWEEN 2 AND 8 AND target_lang NOT GLOB '*[^a-z-]*'),
  model_revision TEXT NOT NULL CHECK (length(model_revision) BETWEEN 1 AND 128),
  text TEXT NOT NULL CHECK (length(text) <= 16384),
  created_ms INTEGER NOT NULL,
  PRIMARY KEY (span_id, target_lang, model_revision)
) STRICT;

CREATE INDEX transcript_translation_revision ON transcript_translation (model_revision, target_lang);

PRAGMA user_version = 5;
COMMIT;
