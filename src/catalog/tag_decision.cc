/*
 * Checks a decision, stores it and raises the item's revision, all on the connection it is given.
 * write_tag_decision does the work and relies on its caller's transaction to undo a partial write;
 * decide_tag supplies that transaction and awaits it.
 */
#include "catalog/tag_decision.h"

#include <utility>

#include "base/clock.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::catalog {

using storage::Statement;
using storage::StorageError;

Result<void, StorageError> write_tag_decision(sqlite3* db, const TagDecision& decision,
                                              const Clock& clock) {
  if (decision.media_id < 1 || decision.tag_id < 1)
    return Err{storage::Refusal{kTagDecisionInvalidId}};

  auto read = TRY(Statement::prepare(db, "SELECT revision FROM media_item WHERE id=?1"));
  read.bind(1, decision.media_id);
  // Read in the same transaction as the raise below, so no other write can come between check and
  // update. Of two callers that both expect revision 5, the first leaves 6 and the second is
  // refused.
  if (!TRY(read.step())) return Err{StorageError{storage::sqlite_no_row()}};
  const int64_t revision = TRY(read.integer(0));
  if (decision.expected_revision && *decision.expected_revision != revision)
    return Err{storage::Refusal{kRevisionConflict}};

  auto upsert = TRY(Statement::prepare(
      db,
      "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(?1,?2,?3,?4) ON "
      "CONFLICT(media_id,tag_id) DO UPDATE SET "
      "accepted=excluded.accepted,updated_ms=excluded.updated_ms"));
  upsert.bind(1, decision.media_id)
      .bind(2, decision.tag_id)
      .bind(3, int64_t{decision.accepted ? 1 : 0})
      .bind(4, stamp_ms(clock));
  TRY(upsert.run());

  // Runs even when the stored decision was already the same, so repeating a decision still
  // outdates revisions that callers hold.
  auto raise = TRY(Statement::prepare(
      db, "UPDATE media_item SET revision=revision+1,updated_ms=?1 WHERE id=?2"));
  raise.bind(1, stamp_ms(clock)).bind(2, decision.media_id);
  TRY(raise.run());
  return {};
}

asio::awaitable<Result<void, StorageError>> decide_tag(storage::Storage storage,
                                                       TagDecision decision,
                                                       std::shared_ptr<const Clock> clock) {
  // Captures copies, the clock by shared ownership, so the write does not depend on this
  // coroutine's parameters. The returned true carries no information and is dropped below.
  auto write = [decision, clock](sqlite3* db) -> Result<bool, StorageError> {
    TRY(write_tag_decision(db, decision, *clock));
    return true;
  };
  auto written_call = storage::catalogue_write(storage, std::move(write));
  auto written = co_await std::move(written_call);
  if (!written) co_return Err{std::move(written).error()};
  co_return Result<void, StorageError>{};
}

}  // namespace corvale::catalog
