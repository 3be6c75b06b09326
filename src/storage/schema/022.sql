-- Catalogue schema, version 22: a work's items by kind. The works list of a
-- kind asks of each work whether it has an item of that kind with a present
-- primary file: through media_work it read every item's row for its kind,
-- while this index answers it from the index alone. Within a kind the items
-- follow media_work's order, and media_work, the narrower, stays the index
-- of a work's items where no kind is asked for.
BEGIN IMMEDIATE;

CREATE INDEX media_work_kind ON media_item (work_id, kind, disc_number, track_number, id);

PRAGMA user_version = 22;
COMMIT;
