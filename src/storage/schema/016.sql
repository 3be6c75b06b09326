-- Catalogue schema, version 16: indexes on the child columns whose cascades
-- otherwise scan their whole table for every deleted parent (the subtitle
-- edits of a span; the product candidates, search documents and audio chunk
-- receipts of an analysis run; the organizer operations of a work), and the
-- claim index of the job queue: the queued and running jobs of a stage in id
-- order, so that a claim never reads a finished job.
BEGIN IMMEDIATE;

CREATE INDEX subtitle_edit_span ON subtitle_edit (span_id);
CREATE INDEX product_candidate_run ON product_candidate (run_id);
CREATE INDEX search_document_run ON search_document (run_id);
CREATE INDEX audio_chunk_receipt_asr_run ON audio_chunk_receipt (asr_run_id);
CREATE INDEX audio_chunk_receipt_acoustic_run ON audio_chunk_receipt (acoustic_run_id);
CREATE INDEX organize_op_work ON organize_op (work_id);
CREATE INDEX job_claim ON job (stage, id) WHERE state IN ('queued', 'running');

PRAGMA user_version = 16;
COMMIT;
