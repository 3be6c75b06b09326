/*
 * Records the user's yes or no on one evidence row and brings the catalogue into line with it. The
 * row is read, then updated, and then either its value is un-applied or all accepted evidence of
 * the work is applied again; both follow-ups read the table, so the update has to come first. The
 * awaitable wrapper runs these steps as one catalogue write.
 */
#include "organize/store/evidence_decision.h"

#include <string>
#include <utility>

#include "organize/store/user_write.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::organize {

using storage::Statement;
using storage::StorageError;

Result<organize::ApplyOutcome, StorageError> write_evidence_decision(sqlite3* db,
                                                                     int64_t evidence_id,
                                                                     bool accept, int64_t now_ms) {
  auto read = TRY(Statement::prepare(
      db, "SELECT work_id,field,value_key,value FROM work_evidence WHERE id=?1"));
  read.bind(1, evidence_id);
  if (!TRY(read.step())) return Err{coded(kEvidenceMissing)};
  const int64_t work_id = TRY(read.integer(0));
  const std::string field = TRY(read.text(1));
  const std::string key = TRY(read.text(2));
  const std::string value = TRY(read.text(3));

  // A suggestion at 6500 becomes a user row at 10000 when accepted and stays at 6500 when
  // rejected. Either way write_work_evidence leaves the row alone from then on, so a new analysis
  // cannot overturn the decision.
  auto update = TRY(Statement::prepare(
      db,
      "UPDATE work_evidence SET status=?2,"
      "source=CASE WHEN ?2='accepted' THEN 'user' ELSE source END,"
      "confidence_bp=CASE WHEN ?2='accepted' THEN 10000 ELSE confidence_bp END,"
      "updated_ms=?3 WHERE id=?1"));
  update.bind(1, evidence_id)
      .bind(2, std::string_view(accept ? "accepted" : "rejected"))
      .bind(3, now_ms);
  TRY(update.run());

  if (!accept) {
    TRY(organize::unapply_evidence(db, work_id, field, key, value));
    return organize::ApplyOutcome{};
  }
  const StepClock clock(now_ms);
  return organize::apply_accepted_evidence(db, work_id, clock);
}

asio::awaitable<Result<ApplyOutcome, StorageError>> decide_evidence(
    storage::Storage storage, int64_t evidence_id, bool accept,
    std::shared_ptr<const Clock> clock) {
  // The step shares ownership of the clock, which therefore outlives the caller's frame, and reads
  // it when the step runs, not when it is queued.
  auto step = [evidence_id, accept, clock = std::move(clock)](sqlite3* db) {
    return write_evidence_decision(db, evidence_id, accept, stamp_ms(*clock));
  };
  // Built as a named local before it is awaited: g++ 12 mishandles
  // non-trivial temporaries inside a co_await expression.
  auto write = storage::catalogue_write(std::move(storage), std::move(step), kUserWriteBudget);
  co_return co_await std::move(write);
}

}  // namespace corvale::organize
