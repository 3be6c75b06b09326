// The store of scan exclude patterns: the user's regular expressions in the
// catalogue table scan_exclude_pattern (id, pattern UNIQUE, added_ms). The
// scanner reads the same 500 lowest ids when a scan starts; checking a
// pattern before it is stored (trimming, length, compiling) is the add
// command's work, so every body here takes the text as it is to be stored.
//
//   auto rows = co_await settings::list_exclude_patterns(storage);
//   int64_t id = TRY(insert_exclude_pattern(db, "sample", now_ms));   // in a write transaction
//   TRY(delete_exclude_pattern(db, id));
#pragma once  // Map: docs/architecture.md#catalog_ext

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/codec.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::catalog_ext {

// The list and every scan take at most this many patterns, the lowest ids.
inline constexpr int kExcludePatternListLimit = 500;

struct ExcludePatternRow {
  int64_t id = 0;
  std::string pattern;
  friend bool operator==(const ExcludePatternRow&, const ExcludePatternRow&) = default;
};
// {"id":1,"pattern":"..."}
CORVALE_JSON_RECORD(ExcludePatternRow, "ExcludePatternRow", CORVALE_FIELD(id),
                    CORVALE_FIELD(pattern));

// The stored patterns by ascending id, at most kExcludePatternListLimit.
Result<std::vector<ExcludePatternRow>, storage::StorageError> read_exclude_patterns(sqlite3* db);

// Write body: stores `pattern` with added_ms = `now_ms` unless exactly that
// text is already stored (the row then keeps its id and its first
// added_ms), and answers the id of the row that holds it.
Result<int64_t, storage::StorageError> insert_exclude_pattern(sqlite3* db, std::string_view pattern,
                                                              int64_t now_ms);

// Write body: deletes the pattern with `id`; an id that no row has is no
// error.
Result<void, storage::StorageError> delete_exclude_pattern(sqlite3* db, int64_t id);

namespace settings {

// read_exclude_patterns on a read lease labelled
// "corvale::catalog_ext::settings::list_exclude_patterns".
asio::awaitable<Result<std::vector<ExcludePatternRow>, storage::StorageError>>
list_exclude_patterns(storage::Storage storage);

}  // namespace settings

}  // namespace corvale::catalog_ext
