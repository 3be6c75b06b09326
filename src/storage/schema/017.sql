-- Catalogue schema, version 17: a covering index of the files by primary
-- mark, state and media item. The count of the whole media list (the
-- present primary files) reads it alone instead of the file rows, and a
-- commit, which empties every reader's page cache, no longer costs that
-- count a read of the whole file table.
BEGIN IMMEDIATE;

CREATE INDEX file_listed ON file_entry (is_primary, state, media_id);

PRAGMA user_version = 17;
COMMIT;
