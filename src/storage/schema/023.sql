-- Catalogue schema, version 23: the product candidates of a code. Linking a
-- work asks whether a path sighting and a cover reading agree on its code:
-- without this index that question read every sighting of the catalogue,
-- so each link cost more the larger the library; with it, the sightings of
-- the one code.
BEGIN IMMEDIATE;

CREATE INDEX product_candidate_code ON product_candidate (normalized_code);

PRAGMA user_version = 23;
COMMIT;
