-- Catalogue schema, version 8: subtitles are prepared on request.
BEGIN IMMEDIATE;

ALTER TABLE media_item ADD COLUMN subtitle_wanted INTEGER NOT NULL DEFAULT 0;
ALTER TABLE media_item ADD COLUMN subtitle_wanted_ms INTEGER;

PRAGMA user_version = 8;
COMMIT;
