// Applying store facts: the creators, circle and genres of one stored
// product put onto a work of the catalogue as evidence of source 'dlsite'
// (confidence 10000, status 'accepted', detail "DLsite " and the code), then
// onto the catalogue through the organizer's apply.
//
//   auto applied = TRY(apply_store_facts(db, work_id, product, genres_on, clock));
//   ...after the caller's transaction has committed:
//   if (applied.tags_created) storage::raise_tag_generation();
//
// Only code, creators, circle_name, circle_id and genres are read; the other
// facts stay in dlsite_work. Fields in their order: voice_actor,
// illustrator, writer, composer (a creator belongs to the field named by its
// role; role "other" is never applied), circle, genre (only while the genres
// setting is on). A field with any row of source 'user' is left whole: none
// of its rows is added, changed, removed or demoted. In every other field:
//   - a store row whose key the product no longer carries is deleted and its
//     value un-applied; a rejected store row stays as it is;
//   - each value is written by upsert_store_evidence;
//   - once a store value of the circle or of a person field was written, the
//     field's accepted rows of the analysis sources are demoted to
//     suggestions and un-applied, except a person row that names one of the
//     store's persons (by name or alias);
// then every accepted row of the work is applied, the store's creator ids
// are given to the contributors that carry those names (never a second
// holder of an id, never over an id already held), and the work's media
// items get a new revision when anything changed. Creators are resolved to
// persons first (creator_match.h): merges made there cannot be undone.
//
// Runs on the connection of the caller's write transaction and never commits
// or rolls back: a failing statement is answered as its storage error and the
// caller rolls back, so no half-applied record remains. Store texts reach SQL
// only as bound parameters.
#pragma once  // Map: docs/architecture.md#dlsite

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "dlsite/product.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::dlsite {

// Values and keys longer than this many characters are not written.
inline constexpr size_t kMaxEvidenceChars = 128;
// Organizations beyond this many are not looked at for the circle's name.
inline constexpr size_t kMaxCircleScan = 100000;

struct StoreApply {
  // At least one row changed, by SQLite's connection-wide change counter: a
  // row rewritten with the same values counts.
  bool changed = false;
  // The organizer's apply created a tag: raise the tag generation once the
  // transaction has committed.
  bool tags_created = false;
};

// Applies `product` to the work as described above; `genres` is the value of
// the genres setting. `clock` is read once for every updated_ms written.
Result<StoreApply, storage::StorageError> apply_store_facts(sqlite3* db, int64_t work_id,
                                                            const DlsiteProduct& product,
                                                            bool genres, const Clock& clock);

// Stores one store value of the work's field: none written when the value
// or key has more than 128 characters, or when the row of that key is
// rejected, of source 'user', or a genre row of any kind; any other row of
// that key is taken over as an accepted store row; else a new one is
// inserted. True when a row was inserted or rewritten.
Result<bool, storage::StorageError> upsert_store_evidence(
    sqlite3* db, int64_t work_id, std::string_view field, std::string_view value,
    std::string_view value_key, std::string_view detail, int64_t updated_ms);

// The organization name under which the product's circle becomes evidence:
// the organization another 'ok' product of the same circle id is already
// mapped to through accepted store circle evidence; else the first of at
// most 100000 organizations (circles first, then by id) whose name has the
// name key of `circle_name`; else `circle_name` itself.
Result<std::string, storage::StorageError> resolve_store_circle(sqlite3* db,
                                                                const DlsiteProduct& product,
                                                                std::string_view circle_name);

}  // namespace corvale::dlsite
