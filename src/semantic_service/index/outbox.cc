/*
 * Reads pending outbox rows, stamps them once applied, and clears the stamps to replay a space.
 * All three work through applied_ms, where NULL means pending. A sync pass reads, updates the
 * vector table, then marks; the reset comes before the passes that refill a table.
 */
#include "semantic_service/index/outbox.h"

#include <algorithm>

namespace corvale::semantic_service {

using storage::Statement;
using storage::StorageError;

namespace {

// Left joins keep an outbox row whose embedding, active run or current file revision is missing. A
// superseded run thus yields a vector with a NULL media_id, which the sync pass treats as a
// removal.
constexpr std::string_view kPendingSql =
    "SELECT o.seq,o.embedding_id,e.vector,f.media_id FROM vector_outbox o "
    "LEFT JOIN embedding e ON e.id=o.embedding_id "
    "LEFT JOIN analysis_run r ON r.id=e.run_id AND r.active=1 "
    "LEFT JOIN file_entry f ON f.id=r.file_id AND f.revision=r.file_revision "
    "WHERE o.space_id=?1 AND o.applied_ms IS NULL ORDER BY o.seq LIMIT ?2";

}  // namespace

Result<std::vector<PendingOutboxRow>, StorageError> read_pending_outbox(
    const std::shared_ptr<storage::ReadPool>& pool, std::string_view space_id, std::int64_t limit) {
  auto lease = TRY(storage::lease_read_connection(pool, "corvale::semantic::Service::sync_locked"));
  auto st = TRY(Statement::prepare(lease.connection(), kPendingSql));
  st.bind(1, space_id).bind(2, limit);
  return st.collect_rows([](Statement& s) -> Result<PendingOutboxRow, StorageError> {
    PendingOutboxRow row;
    row.seq = TRY(s.integer(0));
    row.embedding_id = TRY(s.integer(1));
    row.vector = TRY(s.optional_blob(2));
    row.media_id = TRY(s.optional_integer(3));
    return row;
  });
}

Result<void, StorageError> mark_outbox_applied(sqlite3* db, std::span<const std::int64_t> seqs,
                                               const Clock& clock) {
  const std::int64_t now = std::max<std::int64_t>(0, clock.now_ms());
  auto st = TRY(Statement::cached(db, "UPDATE vector_outbox SET applied_ms=?1 WHERE seq=?2"));
  for (const std::int64_t seq : seqs) {
    // SQLite refuses to bind a statement that was stepped and not reset, so every round starts
    // with a reset.
    st->reset();
    st->bind(1, now).bind(2, seq);
    TRY(st->run());
  }
  return {};
}

Result<std::optional<std::int64_t>, StorageError> reset_outbox_space(sqlite3* db,
                                                                    std::string_view space_id,
                                                                    std::int64_t after_seq,
                                                                    std::int64_t rows) {
  // The stretch is a range of the primary key, so each transaction reads
  // only its own rows, whatever the size of the outbox.
  auto end = TRY(Statement::prepare(
      db, "SELECT max(seq) FROM (SELECT seq FROM vector_outbox WHERE seq>?1 ORDER BY seq LIMIT ?2)"));
  // LIMIT counts rows, not seq values: with seqs 1, 2, 5, 9 and rows 2, successive calls return 2,
  // 9, then none.
  end.bind(1, after_seq).bind(2, rows);
  if (!TRY(end.step())) return std::optional<std::int64_t>{};
  const std::optional<std::int64_t> last = TRY(end.optional_integer(0));
  // An aggregate without GROUP BY yields a row even over no input, so the end of the outbox
  // arrives as a NULL max.
  if (!last) return last;
  auto st = TRY(Statement::prepare(db,
                                   "UPDATE vector_outbox SET applied_ms=NULL "
                                   "WHERE seq>?1 AND seq<=?2 AND space_id=?3"));
  st.bind(1, after_seq).bind(2, *last).bind(3, space_id);
  TRY(st.run());
  // Returned even when the stretch held no row of this space, so the caller's loop moves on
  // instead of ending early.
  return last;
}

}  // namespace corvale::semantic_service
