// The catalogue side of the vector outbox: the embedding triggers append one
// `vector_outbox` row for every insert and delete of an `embedding` row, and
// the vector table catches up with those rows in batches.
//
// read_pending_outbox(pool, space, limit): blocking; the next `limit` rows of
// `space` whose applied_ms is NULL, in ascending seq, each resolved against
// the catalogue as it is now: `vector` is the embedding's BLOB (none when the
// embedding row is gone); `media_id` is the file's media item, present only
// when the embedding exists, its run is active and the run's file revision is
// still the file's revision. The outbox row's operation is not read. Runs on
// one read lease labelled corvale::semantic::Service::sync_locked; a column of
// another storage class fails the whole read.
//
// mark_outbox_applied(db, seqs, clock): a write-transaction closure; reads
// the wall clock once (0 before 1970) and sets that applied_ms on every seq,
// in list order, through one cached statement. The first failure fails the
// closure, so the caller's transaction marks nothing.
//
// reset_outbox_space(db, space, after_seq, rows): a write-transaction
// closure over one stretch of the outbox: among the next `rows` outbox rows
// after seq `after_seq` (of any space), those of `space` become pending
// again; returns the last seq of the stretch, none when no row lies beyond
// `after_seq`. The caller runs one transaction a stretch from after_seq 0 on
// until none comes back: every row of the space is then pending, other
// spaces untouched. A whole space of 100,000 rows in one transaction takes
// about twice the 50 ms budget; a stretch of 4,096 rows takes a few ms. Run
// after a new vector table was created, so that the passes refill it from
// the whole history of the space. Running it twice is harmless.
//
// No outbox row is ever deleted here. Every value is a bound parameter.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/read_pool.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

namespace corvale::semantic_service {

// Rows per sync pass: a pass that read this many reports more pending.
inline constexpr std::int64_t kOutboxBatchLimit = 256;
// The budget of the applied mark and of the space reset.
inline constexpr std::chrono::milliseconds kOutboxWriteBudget{50};
// Outbox rows a reset transaction covers.
inline constexpr std::int64_t kResetStretchRows = 4096;

struct PendingOutboxRow {
  std::int64_t seq = 0;
  std::int64_t embedding_id = 0;
  std::optional<storage::Blob> vector;
  std::optional<std::int64_t> media_id;
  friend bool operator==(const PendingOutboxRow&, const PendingOutboxRow&) = default;
};

Result<std::vector<PendingOutboxRow>, storage::StorageError> read_pending_outbox(
    const std::shared_ptr<storage::ReadPool>& pool, std::string_view space_id, std::int64_t limit);

Result<void, storage::StorageError> mark_outbox_applied(sqlite3* db,
                                                        std::span<const std::int64_t> seqs,
                                                        const Clock& clock);

Result<std::optional<std::int64_t>, storage::StorageError> reset_outbox_space(
    sqlite3* db, std::string_view space_id, std::int64_t after_seq,
    std::int64_t rows = kResetStretchRows);

}  // namespace corvale::semantic_service
