-- Catalogue schema, version 21: name look-ups by key alone. A tag is found
-- by its canonical key in every namespace but two, an alias by its folded
-- form likewise, and a studio by its name under lower(): the tables' own
-- keys begin with the namespace, or have none, so each look-up read the
-- whole table, and an import of many tags slowed with the square of their
-- number.
BEGIN IMMEDIATE;

CREATE INDEX tag_by_key ON tag (canonical_key);
CREATE INDEX tag_alias_by_alias ON tag_alias (normalized_alias);
CREATE INDEX organization_name_key ON organization (lower(name));

PRAGMA user_version = 21;
COMMIT;
