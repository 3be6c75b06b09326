// The organizer's browse lists: contributors of one role, organizations,
// tags of one organizer field and store work types, each with its number of
// counted works (works_filter.h). Each operation checks its arguments on
// the calling task, then runs its statements in one blocking task on one
// read lease labelled with its qualified name (for example
// "corvale::organize::browse::list_people"). Nothing is written.
//
// Argument errors are the coded storage error "INVALID_FILTER", given
// before any lease is taken.
//
//   auto rows = co_await list_people(storage, "voice_actor", "", 500);
//   if (!rows) co_return storage_error_code(rows.error());
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "organize/browse/browse_rows.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::organize::browse {

// Longest accepted name query, in Unicode scalar values before trimming.
inline constexpr size_t kMaxQueryChars = 64;
// `limit` is clamped to 1..kMaxListLimit.
inline constexpr uint32_t kMaxListLimit = 2000;
// list_field_tags and list_work_types return at most this many rows.
inline constexpr int kMaxTagRows = 200;

// Contributors credited in `role` ("writer", "composer", "performer",
// "voice_actor" or "illustrator", exactly) on counted works, whose name
// contains the trimmed `query` (no condition when it is blank); ordered by
// works descending, name (bytes), id; at most `limit` rows.
asio::awaitable<Result<std::vector<NameCountRow>, storage::StorageError>> list_people(
    const storage::Storage& storage, std::string_view role, std::string_view query, uint32_t limit);

// Organizations of any kind that own counted works, with the same name
// condition, order and limit as list_people.
asio::awaitable<Result<std::vector<NameCountRow>, storage::StorageError>> list_circles(
    const storage::Storage& storage, std::string_view query, uint32_t limit);

// Tags of `ns` ("genre" or "language", exactly) accepted on media items of
// works that pass the all-ages condition, counted through items that have
// a present primary file (the live-work condition is not used): distinct
// works, ordered by works descending, display name, id; at most 200 rows.
asio::awaitable<Result<std::vector<NameCountRow>, storage::StorageError>> list_field_tags(
    const storage::Storage& storage, std::string_view ns);

// The store work types (of records in state 'ok', at most 200 types, the
// first by code) with their counted works; types with none are left out.
// Ordered by works descending, then code (bytes).
asio::awaitable<Result<std::vector<WorkTypeRow>, storage::StorageError>> list_work_types(
    const storage::Storage& storage);

}  // namespace corvale::organize::browse
