-- Catalogue schema, version 13: shelves that group works on screen.
BEGIN IMMEDIATE;

CREATE TABLE shelf (
  id INTEGER PRIMARY KEY,
  parent_id INTEGER REFERENCES shelf(id) ON DELETE CASCADE,
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 80),
  created_ms INTEGER NOT NULL,
  CHECK (parent_id IS NULL OR parent_id <> id)
) STRICT;

CREATE INDEX shelf_parent ON shelf (parent_id, name);

CREATE TABLE shelf_work (
  work_id INTEGER PRIMARY KEY REFERENCES work(id) ON DELETE CASCADE,
  shelf_id INTEGER NOT NULL REFERENCES shelf(id) ON DELETE CASCADE,
  added_ms INTEGER NOT NULL
) STRICT;

CREATE INDEX shelf_work_shelf ON shelf_work (shelf_id, work_id);

PRAGMA user_version = 13;
COMMIT;
