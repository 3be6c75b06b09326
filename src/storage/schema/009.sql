-- Catalogue schema, version 9: per-track subtitle timing, and an index that
-- finds the jobs of one file and stage without scanning the job table.
BEGIN IMMEDIATE;

ALTER TABLE media_item ADD COLUMN subtitle_offset_ms INTEGER NOT NULL DEFAULT 0;

CREATE INDEX job_file_stage ON job (file_id, stage, state);

PRAGMA user_version = 9;
COMMIT;
