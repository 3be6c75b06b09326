// Carrying out the plan of a hidden work: its paths are recorded as
// excluded (so that later scans skip them), then its catalogue rows are
// removed. Every change is one short write transaction of the single
// writer with the 50 ms budget, awaited before the next is built; each
// commits on its own and a later failure undoes nothing committed before.
//
//   TRY(co_await exclude_paths_db(storage, {encode_path_blob("/lib/RJ01 Title")}));
//   int64_t files = TRY(co_await purge_works_db(storage, {{file_id, media_id}}, {work_id}));
//
// exclude_paths_db: batches of 500 "INSERT OR IGNORE" rows into
// excluded_root, all with one `added_ms` read once per call (0 before 1970);
// a path already excluded keeps its earlier time. No transaction for an
// empty list.
//
// purge_works_db: the file pairs in chunks of 32. For each chunk, first the
// analysis spans of its files are swept, 400 per transaction until one
// deletes nothing (so no file delete carries a long transcript through the
// cascade); then pair transactions, each deleting file rows with their media
// item when no other file keeps it, starting no pair once 25 ms of the
// transaction have passed. Then the works, 32 ids per statement, each only
// when no media item is left in it. Result: the file rows deleted.
//
// A span sweep or work delete that runs past its budget is tried again with
// half its limit (400, 200, ... 1; 32, 16, ... 1) and fails only when one
// row alone overruns; a pair transaction that overruns is tried again with
// at most half as many pairs as it had started. The smaller limit holds for
// the rest of the call.
//
// Ids reach the SQL text only as join_ids of integers.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

inline constexpr size_t kExclusionBatch = 500;
inline constexpr size_t kPurgeFileChunk = 32;
inline constexpr int64_t kPurgeSpanLimit = 400;
inline constexpr std::chrono::milliseconds kPurgePairSlice{25};
inline constexpr size_t kPurgeWorkChunk = 32;

struct FilePair {
  int64_t file_id = 0;
  int64_t media_id = 0;
  friend bool operator==(const FilePair&, const FilePair&) = default;
};

// One committed transaction, or a limit lowered after an overrun.
struct PurgeStep {
  enum class Kind { Exclude, SpanSweep, SpanLimit, Pairs, PairLimit, Works, WorkLimit };
  Kind kind = Kind::Exclude;
  // Rows of the exclusion batch, spans deleted, pairs done, work ids of the
  // chunk, or the new limit.
  int64_t count = 0;
  // The time the transaction's statements took on the writer thread, by
  // the options' clock.
  std::chrono::nanoseconds elapsed{0};
};

struct PurgeOptions {
  // Null: the storage's clock, else the system clock. Gives `added_ms` and
  // measures the pair slice.
  std::shared_ptr<const Clock> clock;
  std::chrono::nanoseconds pair_slice = kPurgePairSlice;
  std::function<void(const PurgeStep&)> observe;
  // Called inside each transaction after its statements, with its kind and
  // its size (batch rows, span limit, pairs done, work ids); tests use it to
  // make a transaction run long.
  std::function<void(PurgeStep::Kind, int64_t)> inside;
};

// `path_blobs` are path blobs (scan::encode_path_blob).
asio::awaitable<Result<void, storage::StorageError>> exclude_paths_db(
    storage::Storage storage, std::vector<std::string> path_blobs, PurgeOptions options = {});

asio::awaitable<Result<int64_t, storage::StorageError>> purge_works_db(
    storage::Storage storage, std::vector<FilePair> files, std::vector<int64_t> work_ids,
    PurgeOptions options = {});

}  // namespace corvale::catalog
