-- Catalogue schema, version 19: the name keys of the persons. A person is
-- found by its name or any of its aliases under SQLite's lower(), which
-- folds only A-Z. Each such key is held here with the person's id, kept by
-- the triggers below as contributors are added, changed and removed, so
-- that a lookup is one probe of this table's key instead of a walk of every
-- contributor and its aliases. A key held by several persons lists them in
-- id order, and a lookup takes the first.
BEGIN IMMEDIATE;

CREATE TABLE person_name_key (
  name_key TEXT NOT NULL,
  contributor_id INTEGER NOT NULL,
  PRIMARY KEY (name_key, contributor_id)
) STRICT, WITHOUT ROWID;

INSERT OR IGNORE INTO person_name_key (name_key, contributor_id)
  SELECT lower(c.name), c.id FROM contributor c WHERE c.kind = 'person'
  UNION ALL
  SELECT lower(a.value), c.id FROM contributor c, json_each(c.aliases_json) a
    WHERE c.kind = 'person' AND a.value IS NOT NULL;

CREATE TRIGGER person_name_key_insert AFTER INSERT ON contributor WHEN NEW.kind = 'person'
BEGIN
  INSERT OR IGNORE INTO person_name_key (name_key, contributor_id)
    SELECT lower(NEW.name), NEW.id
    UNION ALL
    SELECT lower(value), NEW.id FROM json_each(NEW.aliases_json) WHERE value IS NOT NULL;
END;

-- The keys a row held are exactly those of its old name and aliases, so
-- they are removed by key, through the table's own index.
CREATE TRIGGER person_name_key_update AFTER UPDATE OF id, name, kind, aliases_json ON contributor
BEGIN
  DELETE FROM person_name_key WHERE OLD.kind = 'person' AND contributor_id = OLD.id
    AND name_key IN (SELECT lower(OLD.name)
                     UNION ALL
                     SELECT lower(value) FROM json_each(OLD.aliases_json) WHERE value IS NOT NULL);
  INSERT OR IGNORE INTO person_name_key (name_key, contributor_id)
    SELECT lower(NEW.name), NEW.id WHERE NEW.kind = 'person'
    UNION ALL
    SELECT lower(value), NEW.id FROM json_each(NEW.aliases_json)
      WHERE NEW.kind = 'person' AND value IS NOT NULL;
END;

CREATE TRIGGER person_name_key_delete AFTER DELETE ON contributor WHEN OLD.kind = 'person'
BEGIN
  DELETE FROM person_name_key WHERE contributor_id = OLD.id
    AND name_key IN (SELECT lower(OLD.name)
                     UNION ALL
                     SELECT lower(value) FROM json_each(OLD.aliases_json) WHERE value IS NOT NULL);
END;

PRAGMA user_version = 19;
COMMIT;
