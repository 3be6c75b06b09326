-- Catalogue schema, version 2: product codes of every family, chunk receipts.
BEGIN IMMEDIATE;

CREATE TABLE work_product_code (
  code TEXT PRIMARY KEY
    CHECK (substr(code, 1, 2) IN ('RJ', 'VJ', 'BJ')
           AND length(code) BETWEEN 8 AND 12
           AND substr(code, 3) NOT GLOB '*[^0-9]*'),
  work_id INTEGER NOT NULL REFERENCES work(id) ON DELETE CASCADE,
  confirmed_by TEXT NOT NULL CHECK (confirmed_by IN ('path_and_ocr', 'user', 'legacy'))
) STRICT;

INSERT INTO work_product_code (code, work_id, confirmed_by)
SELECT rj_code, id, CASE WHEN catalog_state = 'user_confirmed' THEN 'user' ELSE 'legacy' END
FROM work
WHERE rj_code IS NOT NULL
ORDER BY id;

CREATE INDEX work_product_work ON work_product_code (work_id);

ALTER TABLE product_candidate
  ADD COLUMN detail_json TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(detail_json));

CREATE TABLE audio_chunk_receipt (
  parent_job_id INTEGER NOT NULL REFERENCES job(id) ON DELETE CASCADE,
  chunk_index INTEGER NOT NULL CHECK (chunk_index >= 0),
  child_job_id INTEGER NOT NULL UNIQUE REFERENCES job(id) ON DELETE CASCADE,
  asr_run_id INTEGER NOT NULL REFERENCES analysis_run(id) ON DELETE CASCADE,
  acoustic_run_id INTEGER NOT NULL REFERENCES analysis_run(id) ON DELETE CASCADE,
  start_ms INTEGER NOT NULL CHECK (start_ms >= 0),
  end_ms INTEGER NOT NULL,
  owned_end_ms INTEGER NOT NULL,
  is_last INTEGER NOT NULL CHECK (is_last IN (0, 1)),
  tail_json TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(tail_json)),
  CHECK (end_ms > start_ms),
  CHECK (owned_end_ms > start_ms AND owned_end_ms <= end_ms),
  PRIMARY KEY (parent_job_id, chunk_index)
) STRICT;

PRAGMA user_version = 2;
COMMIT;
