-- Catalogue schema, version 10: library roots grouped under top folders, and
-- the derived transcript state of every work with tracks.
BEGIN IMMEDIATE;

ALTER TABLE library_root
  ADD COLUMN parent_root_id INTEGER REFERENCES library_root(id) ON DELETE SET NULL;

-- A track is an audio or video item of a work whose primary file is present.
-- Jobs count only at their file's current revision; each join from a file to
-- its jobs is a CROSS JOIN so that the file drives the job_file_stage index.
CREATE VIEW work_ai_status AS
SELECT track.work_id AS work_id,
       CASE
         WHEN min(track.transcribed) = 1 THEN 'DONE'
         WHEN max(track.subtitle_wanted > 0 AND NOT track.settled) = 1 THEN 'PROCESSING'
         ELSE 'NONE'
       END AS ai_status
FROM (
  SELECT media.work_id AS work_id,
         media.subtitle_wanted AS subtitle_wanted,
         EXISTS (
           SELECT 1
           FROM file_entry AS file
           CROSS JOIN job AS done_job
             ON done_job.file_id = file.id AND done_job.stage = 'audio'
            AND done_job.state = 'done' AND done_job.input_revision = file.revision
           WHERE file.media_id = media.id
         ) AS transcribed,
         EXISTS (
           SELECT 1
           FROM file_entry AS file
           CROSS JOIN job AS settled_job
             ON settled_job.file_id = file.id AND settled_job.stage = 'audio'
            AND settled_job.state IN ('done', 'failed', 'blocked', 'cancelled')
            AND settled_job.input_revision = file.revision
           WHERE file.media_id = media.id
         ) AS settled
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

PRAGMA user_version = 10;
COMMIT;
