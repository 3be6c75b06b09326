-- Catalogue schema, version 4: playback activity and release facts of media
-- items, generated assets, scan rules and settings.
BEGIN IMMEDIATE;

ALTER TABLE media_item ADD COLUMN rating INTEGER CHECK (rating IS NULL OR rating BETWEEN 0 AND 100);
ALTER TABLE media_item ADD COLUMN play_count INTEGER NOT NULL DEFAULT 0 CHECK (play_count >= 0);
ALTER TABLE media_item ADD COLUMN play_duration_ms INTEGER NOT NULL DEFAULT 0 CHECK (play_duration_ms >= 0);
ALTER TABLE media_item ADD COLUMN last_played_ms INTEGER;
ALTER TABLE media_item ADD COLUMN resume_ms INTEGER CHECK (resume_ms IS NULL OR resume_ms >= 0);
ALTER TABLE media_item ADD COLUMN release_date TEXT
  CHECK (release_date IS NULL OR release_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]');
ALTER TABLE media_item ADD COLUMN details TEXT NOT NULL DEFAULT '';
ALTER TABLE media_item ADD COLUMN url TEXT;
ALTER TABLE media_item ADD COLUMN organization_id INTEGER REFERENCES organization(id) ON DELETE SET NULL;
ALTER TABLE media_item ADD COLUMN organized INTEGER NOT NULL DEFAULT 0 CHECK (organized IN (0, 1));

CREATE INDEX media_organization ON media_item (organization_id, id);
CREATE INDEX media_play_count ON media_item (play_count DESC, id);

CREATE TABLE play_history (
  id INTEGER PRIMARY KEY,
  media_id INTEGER NOT NULL REFERENCES media_item(id) ON DELETE CASCADE,
  played_ms INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL DEFAULT 0 CHECK (duration_ms >= 0)
) STRICT;

CREATE INDEX play_history_media ON play_history (media_id, played_ms DESC);

CREATE TABLE generated_asset (
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL REFERENCES file_entry(id) ON DELETE CASCADE,
  file_revision INTEGER NOT NULL,
  kind TEXT NOT NULL
    CHECK (kind IN ('cover', 'preview_mp4', 'preview_webp', 'sprite_jpg', 'sprite_vtt')),
  recipe_version TEXT NOT NULL,
  ref_id INTEGER NOT NULL DEFAULT 0,
  cache_key TEXT NOT NULL UNIQUE,
  byte_size INTEGER NOT NULL CHECK (byte_size >= 0),
  meta_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(meta_json)),
  created_ms INTEGER NOT NULL,
  UNIQUE (file_id, file_revision, kind, recipe_version, ref_id)
) STRICT;

CREATE INDEX generated_asset_file ON generated_asset (file_id, kind);

CREATE TABLE scan_exclude_pattern (
  id INTEGER PRIMARY KEY,
  pattern TEXT NOT NULL UNIQUE,
  added_ms INTEGER NOT NULL
) STRICT;

CREATE TABLE app_setting (
  key TEXT PRIMARY KEY,
  value_json TEXT NOT NULL CHECK (json_valid(value_json)),
  updated_ms INTEGER NOT NULL
) STRICT;

PRAGMA user_version = 4;
COMMIT;
