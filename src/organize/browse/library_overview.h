// What the organizer shows about one work and about the whole library: a
// work's people and tags, six organisation counts, and the classification
// lists. Like the browse lists (browse_lists.h), each operation runs its
// statements in one blocking task on one read lease labelled with its
// qualified name, ends at the first failing statement and writes nothing.
//
//   auto people = co_await work_people(storage, work_id);
//   auto counts = co_await stats(storage);
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <cstdint>

#include "base/result.h"
#include "organize/browse/browse_rows.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::organize::browse {

// The work's organization (any kind), its credits sorted by contributor
// name into the four people lists ('character' and 'other' credits are not
// shown), its accepted tags outside the machine namespaces ('wd14',
// 'siglip', 'transcript') by namespace and display name, and its suggested
// evidence rows. An id without a work finds nothing and is no error. File
// presence and the all-ages setting do not matter here.
asio::awaitable<Result<WorkPeople, storage::StorageError>> work_people(
    const storage::Storage& storage, int64_t work_id);

// The work's evidence rows with status 'suggested', on the caller's
// connection.
Result<int64_t, storage::StorageError> suggested_evidence_count(sqlite3* db, int64_t work_id);

// The six counts over counted works (works_filter.h); `suggestions` counts
// the whole catalogue's suggested evidence, unfiltered.
asio::awaitable<Result<LibraryStats, storage::StorageError>> stats(const storage::Storage& storage);

// Voice actors and illustrators (with each role's own count), circles of
// kind 'circle' and genre tags (counted as list_field_tags counts), each
// ordered by works descending, name, id; rows whose name is blank after
// trimming Unicode White_Space are left out. No length limit.
asio::awaitable<Result<Classifications, storage::StorageError>> classifications(
    const storage::Storage& storage);

}  // namespace corvale::organize::browse
