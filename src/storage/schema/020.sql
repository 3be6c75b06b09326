-- Catalogue schema, version 20: the favourite media items in list order.
-- The favourites' list is walked in it, and counted (up to a cursor's bound)
-- from it alone: a few entries instead of an index of every item, which a
-- commit drops from each reader's page cache. Only favourites are in it, so
-- that adding an item that is not one costs nothing here. The kind and the
-- mark follow the order, so that the index covers the favourites of a kind
-- and the list's own condition.
BEGIN IMMEDIATE;

CREATE INDEX media_favorites ON media_item (created_ms DESC, id DESC, kind, favorite)
  WHERE favorite = 1;

PRAGMA user_version = 20;
COMMIT;
