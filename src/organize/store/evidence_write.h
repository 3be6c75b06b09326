// The analysis' evidence write: one analysis result of one work merged into
// its work_evidence rows, stale values taken off, everything accepted
// applied again and the inputs' signature recorded in work_organized.
//
//   auto write = store_work_evidence(storage, work_id, std::move(candidates),
//                                    signature, clock);
//   auto counts = co_await std::move(write);  // {applied, suggested, tags_created}
//
// Rules the write keeps for every row:
//   - a candidate below 8000 bp is stored as suggested, and so is any
//     candidate for a held field (one with an accepted row of source user or
//     dlsite); otherwise it is accepted;
//   - rows of source user or dlsite, and rejected rows, are never changed
//     or deleted here;
//   - a stored confidence never decreases, an accepted row never goes back
//     to suggested; a higher confidence brings the candidate's value,
//     source and detail with it;
//   - an analysis row whose (field, value key) the candidates no longer
//     hold is deleted and its value un-applied, whatever its status.
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "organize/evidence/evidence.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::organize {

// The SQL time one work's evidence write may take.
inline constexpr std::chrono::milliseconds kEvidenceWriteBudget{50};

struct EvidenceWriteCounts {
  // Rows inserted as accepted, plus rows moved from suggested to accepted.
  uint64_t applied = 0;
  // Rows inserted as suggested.
  uint64_t suggested = 0;
  // The apply created a tag; see ApplyOutcome.
  bool tags_created = false;

  friend bool operator==(const EvidenceWriteCounts&, const EvidenceWriteCounts&) = default;
};

// Stores the candidates (in their order; a key may come more than once) on
// the writer's connection inside the caller's open write transaction, which
// the caller commits or rolls back: on any error the caller's rollback
// leaves the evidence, what it applied and work_organized as they were.
// `clock` is read once: every updated_ms and analyzed_ms of the write.
// A candidate outside the table's limits (value or key empty or over 128
// characters, detail over 512, confidence over 10000) fails the write.
Result<EvidenceWriteCounts, storage::StorageError> write_work_evidence(
    sqlite3* db, int64_t work_id, const std::vector<EvidenceCandidate>& candidates,
    const std::string& signature, const Clock& clock);

// write_work_evidence as one write transaction of its own under `budget`,
// awaited from a task and made again while it runs past its budget
// (catalogue_write_again); once it has committed, raises the tag generation when
// the apply created a tag.
asio::awaitable<Result<EvidenceWriteCounts, storage::StorageError>> store_work_evidence(
    storage::Storage storage, int64_t work_id, std::vector<EvidenceCandidate> candidates,
    std::string signature, std::shared_ptr<const Clock> clock,
    std::chrono::nanoseconds budget = kEvidenceWriteBudget);

}  // namespace corvale::organize
