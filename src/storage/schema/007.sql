-- Catalogue schema, version 7: works formed from folders without a product code.
BEGIN IMMEDIATE;

CREATE TABLE folder_work (
  work_id INTEGER PRIMARY KEY REFERENCES work(id) ON DELETE CASCADE,
  root_id INTEGER NOT NULL REFERENCES library_root(id) ON DELETE CASCADE,
  relative_path BLOB NOT NULL,
  UNIQUE (root_id, relative_path)
) STRICT;

PRAGMA user_version = 7;
COMMIT;
