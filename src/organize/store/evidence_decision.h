// organize_decide: the user's decision on one evidence row.
//
// The write step (write_evidence_decision), one transaction: the row must
// exist (EVIDENCE_MISSING); accepting makes it accepted with source user and
// confidence 10000 and applies the work's accepted evidence again;
// rejecting marks it rejected, keeps its source and confidence, and undoes
// that value's credit, circle or tag. Only this row changes; the row's
// previous status is not looked at, and no media revision moves. Which
// circle the work shows after an accept is the apply's rule; a reject puts
// no other accepted circle in place of the one it takes off.
//
// decide_evidence runs the step as one write transaction under the user's
// write budget (user_write.h), stamped by the clock inside it. It raises
// nothing and publishes nothing: after a success the caller raises the tag
// generation when the apply created a tag, then publishes the progress.
//
//   auto decided = co_await decide_evidence(storage, evidence_id, true, clock);
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "organize/store/apply.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::organize {

inline constexpr std::string_view kEvidenceMissing = "EVIDENCE_MISSING";

// The step inside the caller's transaction, stamped `now_ms`. Tells whether
// the apply created a tag.
Result<organize::ApplyOutcome, storage::StorageError> write_evidence_decision(sqlite3* db,
                                                                              int64_t evidence_id,
                                                                              bool accept,
                                                                              int64_t now_ms);

// The step as one write transaction, awaited without holding a connection.
asio::awaitable<Result<ApplyOutcome, storage::StorageError>> decide_evidence(
    storage::Storage storage, int64_t evidence_id, bool accept, std::shared_ptr<const Clock> clock);

}  // namespace corvale::organize
