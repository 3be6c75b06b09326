-- Catalogue schema, version 15: indexes of the subtitle queue. The request
-- state of media (the focus item's work, the library-wide request, media
-- never requested) and the jobs of one stage, state and config digest are
-- found without scanning media_item or the job table.
BEGIN IMMEDIATE;

CREATE INDEX media_subtitle_request ON media_item (subtitle_wanted, subtitle_wanted_ms, work_id);
CREATE INDEX job_stage_digest ON job (stage, state, json_extract(payload_json, '$.config_digest'));

PRAGMA user_version = 15;
COMMIT;
