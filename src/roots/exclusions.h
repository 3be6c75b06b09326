// The catalogue's exclusions (excluded_root): the rows a listing shows and
// the row a restore brings back, each read with the library roots on one
// read lease, and the delete of one row.
//
//   ExcludedRead listed = TRY(co_await excluded_db(storage));
//   RestoreRead one = TRY(co_await restore_db(storage, 12));  // path_blob none: no row
//   TRY(co_await delete_exclusion(storage, 12));
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "roots/work_removal_plan.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::roots {

// Exclusion rows read by one listing.
inline constexpr int64_t kExcludedListLimit = 100000;

// One excluded_root row.
struct ExcludedRow {
  int64_t id = 0;         // rowid
  std::string path_blob;  // native_path
  int64_t added_ms = 0;
};

struct ExcludedRead {
  std::vector<ExcludedRow> rows;
  RootPathList roots;
};

// The exclusion rows (newest first, ties by the higher rowid, at most
// kExcludedListLimit) and the roots, on a read lease labelled
// "corvale::commands::works::excluded_db".
asio::awaitable<Result<ExcludedRead, storage::StorageError>> excluded_db(storage::Storage storage);

struct RestoreRead {
  std::optional<std::string> path_blob;  // none: no row with that id
  RootPathList roots;
};

// The path blob of one exclusion and the roots, on a read lease labelled
// "corvale::commands::works::restore_db".
asio::awaitable<Result<RestoreRead, storage::StorageError>> restore_db(storage::Storage storage,
                                                                       int64_t id);

// Deletes one excluded_root row in one write transaction (the default 50 ms
// budget); a row already gone is no error.
asio::awaitable<Result<void, storage::StorageError>> delete_exclusion(storage::Storage storage,
                                                                      int64_t id);

}  // namespace corvale::roots
