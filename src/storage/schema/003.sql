-- Catalogue schema, version 3: folders the user excluded from the library.
BEGIN IMMEDIATE;

CREATE TABLE excluded_root (
  native_path BLOB PRIMARY KEY,
  added_ms INTEGER NOT NULL
) STRICT;

PRAGMA user_version = 3;
COMMIT;
