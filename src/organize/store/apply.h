// Applying accepted evidence: what the catalogue holds because a work's
// evidence rows say so, and taking one value off again.
//
// Every writer of work_evidence changes its rows first and then calls
// apply_accepted_evidence (after accepting or writing values) or
// unapply_evidence (after a value stopped being accepted) on the same write
// connection, inside its own open write transaction; both read the rows as
// they stand in that transaction and never commit or roll back.
//
//   auto applied = TRY(apply_accepted_evidence(db, work_id, clock));
//   ...after the caller's transaction has committed:
//   if (applied.tags_created) storage::raise_tag_generation();
//
// What each field becomes:
//   - voice_actor, illustrator, writer, composer: the person found by name
//     or alias (catalog_ext::ensure_person, created when missing) credited
//     on the work with the field's text as role;
//   - circle: the work's organization (catalog::find_or_create_circle);
//   - genre, language: the tag (namespace = the field's text, canonical key
//     = the value key) accepted on every media item of the work.
// Contributors, organizations and tags made here stay when their evidence
// goes; un-applying removes only the link.
//
// Names read from the user's files reach SQL only as bound parameters.
#pragma once  // Map: docs/architecture.md#organize

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "organize/evidence/evidence.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::organize {

// Exact, case-sensitive match of one of the seven field texts; anything else
// ("Genre", " circle", "") is no field.
std::optional<EvidenceField> parse_evidence_field(std::string_view text);

// The shown name of a language key: ja 日本語, ko 한국어, en English, zh 中文;
// any other key unchanged.
std::string language_display_name(std::string_view key);

// The tag of (namespace, canonical key), none when there is no such tag.
Result<std::optional<int64_t>, storage::StorageError> find_tag(sqlite3* db, std::string_view ns,
                                                               std::string_view key);

struct TagRef {
  int64_t id = 0;
  bool created = false;  // a tag row was inserted by this call
};

// find_tag's tag, else a new tag of that namespace and key shown as
// `display_name`. An existing tag keeps its display name.
Result<TagRef, storage::StorageError> find_or_create_tag(sqlite3* db, std::string_view ns,
                                                         std::string_view key,
                                                         std::string_view display_name);

struct ApplyOutcome {
  // find_or_create_tag inserted a tag in this call: the tag vocabulary
  // changed, so the caller raises storage::raise_tag_generation() once its
  // transaction has committed (never inside it).
  bool tags_created = false;
};

// Applies every accepted row of the work, read once before the first change
// in the order: rows of source user first, then by confidence (highest
// first), then by lower id. Persons and tags accumulate (existing credits
// and manual_tag rows are left as they are: a tag the user took off a
// medium by hand stays off). Only the first circle row counts: it sets the
// circle when the work has none, when clean_candidate_name rejects the
// current circle's name, or when the row's source is user; otherwise the
// current circle stays. Rows whose field text is no field are skipped.
// `clock` stamps new manual_tag rows, one reading per row applied. Never
// deletes anything; applying twice changes nothing the second time.
// An empty person value fails with catalog_ext's INVALID_PERFORMER.
Result<ApplyOutcome, storage::StorageError> apply_accepted_evidence(sqlite3* db, int64_t work_id,
                                                                    const Clock& clock);

// Takes the value's effect off the work, unless the work still has an
// accepted row of that field and value key: the person's credit in that
// role (the person found by `value`), the work's circle when it is an
// organization of that name (ASCII case ignored), or the tag's accepted
// manual_tag rows on the work's media (the tag itself stays). A field text
// that is no field, a person or tag that does not exist: nothing to do.
Result<void, storage::StorageError> unapply_evidence(sqlite3* db, int64_t work_id,
                                                     std::string_view field,
                                                     std::string_view value_key,
                                                     std::string_view value);

}  // namespace corvale::organize
