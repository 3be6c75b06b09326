-- Catalogue schema, version 6: a work may be identified from its path alone
-- (confirmed_by 'path'). A CHECK of a STRICT table cannot change in place, so
-- the table is rebuilt; no foreign key refers to it.
BEGIN IMMEDIATE;

ALTER TABLE work_product_code RENAME TO work_product_code_v2;

CREATE TABLE work_product_code (
  code TEXT PRIMARY KEY
    CHECK (substr(code, 1, 2) IN ('RJ', 'VJ', 'BJ')
           AND length(code) BETWEEN 8 AND 12
           AND substr(code, 3) NOT GLOB '*[^0-9]*'),
  work_id INTEGER NOT NULL REFERENCES work(id) ON DELETE CASCADE,
  confirmed_by TEXT NOT NULL CHECK (confirmed_by IN ('path', 'path_and_ocr', 'user', 'legacy'))
) STRICT;

INSERT INTO work_product_code (code, work_id, confirmed_by)
SELECT code, work_id, confirmed_by FROM work_product_code_v2 ORDER BY rowid;

DROP TABLE work_product_code_v2;

CREATE INDEX work_product_work ON work_product_code (work_id);

PRAGMA user_version = 6;
COMMIT;
