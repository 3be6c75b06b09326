-- Catalogue schema, version 18: an index of the media items by kind in list
-- order. A kind's list is walked in it, and the count of a kind's list (or
-- of a part of it, up to a cursor's bound) reads it alone instead of every
-- media row, which a commit drops from each reader's page cache.
BEGIN IMMEDIATE;

CREATE INDEX media_kind ON media_item (kind, created_ms, id);

PRAGMA user_version = 18;
COMMIT;
