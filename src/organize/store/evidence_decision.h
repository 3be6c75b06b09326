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
#pragma once  // Map: docs/architecture.md#organize

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "organize/store/apply.h"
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

}  // namespace corvale::organize
