// Name lookups: the row id of a user tag, a studio or a person for a name,
// created where the operation is an ensure. The import, the filename-parser
// apply, the organizer and the store facts all call these inside their own
// write transactions and rely on exactly these rules:
//
//   - a name is trimmed of Unicode White_Space at both ends (U+3000 and
//     U+00A0 included); it is empty when nothing is left;
//   - a tag key is the trimmed name in full Unicode lower case (ICU, root
//     locale, final sigma in context), computed here, not by SQLite;
//   - studio and person names compare under SQLite's lower() on both sides,
//     which folds only A-Z: "ALICE" finds "alice", "Ä" does not find "ä".
//
//   auto tag = TRY(ensure_user_tag(db, " Rock "));   // {id, created}
//   ...after the caller's transaction has committed:
//   if (tag_created) storage::raise_tag_generation();
//
// Every function runs on the caller's open write connection and never
// commits or rolls back. The ensure functions fail on an empty name with
// their coded error before writing anything; the find functions never fail
// on one (an empty name finds a row with an empty name, if any). Other
// failures are SQLite's.
#pragma once  // Map: docs/architecture.md#catalog_ext

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::catalog_ext {

inline constexpr std::string_view kInvalidTag = "INVALID_TAG";
inline constexpr std::string_view kInvalidStudio = "INVALID_STUDIO";
inline constexpr std::string_view kInvalidPerformer = "INVALID_PERFORMER";

// The trimmed name.
std::string_view trim_name(std::string_view name);

struct UserTag {
  int64_t id = 0;
  // A tag row was inserted. The tag vocabulary changed: once the caller's
  // transaction has committed it calls storage::raise_tag_generation()
  // (once per transaction is enough), so that caches of the vocabulary
  // reload and see the committed row.
  bool created = false;
};

// The tag for the name's key, first found of:
//   1. a tag with that canonical_key outside the namespaces "wd14" and
//      "siglip": the "user" tag first, then the lowest id;
//   2. a tag_alias outside "wd14" and "siglip" whose normalized_alias is
//      the key or the trimmed name under SQLite lower() (the form aliases
//      are stored in), any one: the tag it names, whatever its namespace;
//   3. a new tag in namespace "user" with the key and the trimmed name as
//      its display name (created = true).
// An empty name: coded "INVALID_TAG".
Result<UserTag, storage::StorageError> ensure_user_tag(sqlite3* db, std::string_view name);

// An organization of any kind whose name equals the trimmed name under
// SQLite lower(); none when there is no such row.
Result<std::optional<int64_t>, storage::StorageError> find_studio(sqlite3* db,
                                                                  std::string_view name);

// find_studio's row (its name and kind untouched), else a new organization
// of kind "studio" named by the trimmed name. An empty name: coded
// "INVALID_STUDIO".
Result<int64_t, storage::StorageError> ensure_studio(sqlite3* db, std::string_view name);

// The contributor of kind "person" with the lowest id whose name, or any
// element of its aliases_json, equals the trimmed name under SQLite
// lower(); characters and groups are never found. None when there is no
// such row. One probe of the catalogue's person name keys.
Result<std::optional<int64_t>, storage::StorageError> find_person(sqlite3* db,
                                                                  std::string_view name);

// find_person's row, else a new contributor of kind "person" named by the
// trimmed name with no aliases. An empty name: coded "INVALID_PERFORMER".
Result<int64_t, storage::StorageError> ensure_person(sqlite3* db, std::string_view name);

}  // namespace corvale::catalog_ext
