// remove_root_db: purges one library root from the catalogue in many small
// write transactions, so that no write runs past the writer's budget and
// other writes go on between them. Files on disk are never touched.
//
// In order: the root's folder is recorded in excluded_root (an existing row
// keeps its time); the root's files are deleted in batches of up to 32 in
// ascending id, the analysis spans of all of a batch's files first swept in
// slices of 400 (a sweep transaction takes slices until 25 ms have passed)
// so that no batch carries a long transcript; a media item goes with its last
// file and a work with its last media item, in the same transaction; then
// the root row; then, in chunks of 32, the works its media belonged to that
// are left without media. A batch that runs past the budget is retried with
// half as many files (down to one), and a batch stops taking files once
// 25 ms of its transaction have passed. A sweep that runs past the budget is
// retried likewise with slices half as large (down to one span), and the
// smaller slice is kept for the rest of the purge.
//
//   auto done = co_await remove_root_db(state.storage, root_id);
//   if (!done) co_return command_error(storage_error_code(done.error()));
//
// Errors: the coded INVALID_ROOT (id below 1, nothing read), ROOT_MISSING
// (no row, nothing written), or the storage error of the failing read or
// write. Committed steps stay; running it again continues the purge.
// Callers keep scans of the root away (remove_root_marked) and remove child
// roots first.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "storage/storage.h"

namespace corvale::roots {

inline constexpr int64_t kRemovalBatchFiles = 32;
inline constexpr int64_t kRemovalSpanSlice = 400;
inline constexpr size_t kRemovalWorkChunk = 32;
inline constexpr std::chrono::milliseconds kRemovalBatchSoftLimit{25};

// One committed (or failed) step of a purge, for tests and logs.
struct RemovalStep {
  enum class Kind { Exclude, SpanSweep, SweepRetry, Batch, BatchRetry, RootDelete, Works };
  Kind kind = Kind::Exclude;
  // Spans deleted, the new slice limit, files in the batch, the new batch
  // limit, work ids in the chunk.
  int64_t count = 0;
};

struct RootRemovalOptions {
  std::function<void(const RemovalStep&)> observe;
  // Called inside each batch transaction after its files are deleted, with
  // their number (tests use it to make a batch run long).
  std::function<void(int64_t files)> inside_batch;
  // Called inside each sweep transaction after each slice, with the slice's
  // limit.
  std::function<void(int64_t limit)> inside_sweep;
};

asio::awaitable<Result<void, storage::StorageError>> remove_root_db(
    storage::Storage storage, int64_t root_id, RootRemovalOptions options = {});

}  // namespace corvale::roots
