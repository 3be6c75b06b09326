-- Catalogue schema, version 11: the work transcript state also follows the
-- translation readiness rule stored in the setting "translation.ready_rule"
-- ({"revision": model revision, "targets": [language tags]}).
BEGIN IMMEDIATE;

DROP VIEW work_ai_status;

-- A track is ready when one of its files has a done audio job at the file's
-- current revision that no newer audio job of that revision has replaced
-- (done, or begun: it holds a chunk receipt), and every rule target has a
-- done translate job keyed on that transcript. Without a rule, or with no
-- targets, the transcript alone makes the track ready.
-- Each join from a file to its jobs is a CROSS JOIN so that the file drives
-- the job_file_stage index and the job table is never scanned.
CREATE VIEW work_ai_status AS
SELECT track.work_id AS work_id,
       CASE
         WHEN min(track.ready) = 1 THEN 'DONE'
         WHEN max(track.subtitle_wanted > 0
                  AND NOT track.ready
                  AND NOT track.stopped
                  AND NOT track.translation_failed) = 1 THEN 'PROCESSING'
         ELSE 'NONE'
       END AS ai_status
FROM (
  SELECT media.work_id AS work_id,
         media.subtitle_wanted AS subtitle_wanted,
         EXISTS (
           SELECT 1
           FROM file_entry AS file
           CROSS JOIN job AS audio_job
             ON audio_job.file_id = file.id AND audio_job.stage = 'audio'
            AND audio_job.state = 'done' AND audio_job.input_revision = file.revision
           WHERE file.media_id = media.id
             AND NOT EXISTS (
               SELECT 1
               FROM job AS newer_job
               WHERE newer_job.file_id = file.id
                 AND newer_job.stage = 'audio'
                 AND newer_job.input_revision = file.revision
                 AND newer_job.id > audio_job.id
                 AND (newer_job.state = 'done'
                      OR EXISTS (SELECT 1 FROM audio_chunk_receipt AS receipt
                                 WHERE receipt.parent_job_id = newer_job.id)))
             AND NOT EXISTS (
               SELECT 1
               FROM app_setting AS rule, json_each(rule.value_json, '$.targets') AS target
               WHERE rule.key = 'translation.ready_rule'
                 AND NOT EXISTS (
                   SELECT 1
                   FROM job AS translate_job
                   WHERE translate_job.idempotency_key =
                           'translate:' || file.id || ':' || file.revision || ':' || audio_job.id
                           || ':' || target.value || ':' || json_extract(rule.value_json, '$.revision')
                     AND translate_job.state = 'done'))
         ) AS ready,
         EXISTS (
           SELECT 1
           FROM file_entry AS file
           CROSS JOIN job AS stopped_job
             ON stopped_job.file_id = file.id AND stopped_job.stage = 'audio'
            AND stopped_job.state IN ('failed', 'blocked', 'cancelled')
            AND stopped_job.input_revision = file.revision
           WHERE file.media_id = media.id
         ) AS stopped,
         EXISTS (
           SELECT 1
           FROM file_entry AS file
           CROSS JOIN job AS failed_translate_job
             ON failed_translate_job.file_id = file.id AND failed_translate_job.stage = 'translate'
            AND failed_translate_job.state IN ('failed', 'blocked')
            AND failed_translate_job.input_revision = file.revision
           CROSS JOIN app_setting AS rule ON rule.key = 'translation.ready_rule'
           WHERE file.media_id = media.id
             AND instr(failed_translate_job.idempotency_key, ':partial:') = 0
             AND json_extract(failed_translate_job.payload_json, '$.model_revision')
                 = json_extract(rule.value_json, '$.revision')
             AND EXISTS (SELECT 1 FROM json_each(rule.value_json, '$.targets') AS target
                         WHERE target.value = json_extract(failed_translate_job.payload_json, '$.target'))
         ) AS translation_failed
  FROM media_item AS media
  WHERE media.role = 'track'
    AND media.kind IN ('audio', 'video')
    AND media.work_id IS NOT NULL
    AND EXISTS (SELECT 1 FROM file_entry AS primary_file
                WHERE primary_file.media_id = media.id
                  AND primary_file.is_primary = 1
                  AND primary_file.state = 'present')
) AS track
GROUP BY track.work_id;

PRAGMA user_version = 11;
COMMIT;
