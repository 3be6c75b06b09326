-- Catalogue schema, version 18: the media items in list order with their
-- kind and favourite mark. A list filtered by kind or favourite mark is
-- walked in it, and its count (or that of a part of it, up to a cursor's
-- bound) reads it alone instead of every media row, which a commit drops
-- from each reader's page cache. The kind and the mark follow the order, so
-- that no other read of the media rows by kind takes this index for a
-- search by kind.
BEGIN IMMEDIATE;

CREATE INDEX media_gallery_filter ON media_item (created_ms DESC, id DESC, kind, favorite);

PRAGMA user_version = 18;
COMMIT;
