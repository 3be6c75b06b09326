/*
 * Reads evidence rows for display, either for one work or as suggestions across works. Both
 * coroutines hand a query to read_on_lease and await the collected rows, and both build the shared
 * part of a row with read_evidence_row, so their first seven columns must stay in the same order.
 */
#include "organize/store/evidence_lists.h"

#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::organize::analyze {

using storage::Statement;
using storage::StorageError;

namespace {

// Columns 0 to 6 of both reads.
Result<EvidenceRow, StorageError> read_evidence_row(const Statement& s) {
  // Filled by position: a column moved in either SELECT, or a member moved in EvidenceRow, would
  // put values in the wrong place, and between two text columns no error would show it.
  return EvidenceRow{TRY(s.integer(0)), TRY(s.text(1)), TRY(s.text(2)), TRY(s.text(3)),
                     TRY(s.integer(4)), TRY(s.text(5)), TRY(s.text(6))};
}

}  // namespace

asio::awaitable<Result<std::vector<EvidenceRow>, StorageError>> list_evidence(
    storage::Storage storage, int64_t work_id) {
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::organize::analyze::list_evidence",
      [work_id](sqlite3* db) -> Result<std::vector<EvidenceRow>, StorageError> {
        auto st = TRY(Statement::prepare(
            db,
            "SELECT id,field,value,source,confidence_bp,status,detail FROM work_evidence WHERE "
            "work_id=?1 ORDER BY CASE field WHEN 'circle' THEN 0 WHEN 'voice_actor' THEN 1 ELSE "
            "2 END, status, confidence_bp DESC, id"));
        st.bind(1, work_id);
        return st.collect_rows(read_evidence_row);
      });
  co_return co_await std::move(read);
}

asio::awaitable<Result<std::vector<SuggestionRow>, StorageError>> suggestions(
    storage::Storage storage, int64_t limit) {
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::organize::analyze::suggestions",
      [limit](sqlite3* db) -> Result<std::vector<SuggestionRow>, StorageError> {
        // The inner join leaves out a suggestion whose work row is missing. The work's id and
        // title follow the shared columns as 7 and 8.
        auto st = TRY(Statement::prepare(
            db,
            "SELECT e.id,e.field,e.value,e.source,e.confidence_bp,e.status,e.detail,w.id,w.title "
            "FROM work_evidence e JOIN work w ON w.id=e.work_id\n"
            "                 WHERE e.status='suggested' ORDER BY e.confidence_bp DESC, e.id "
            "LIMIT ?1"));
        // Bound as given: 0 yields an empty list, and SQLite treats a negative LIMIT as no limit,
        // so the caller must keep the range.
        st.bind(1, limit);
        return st.collect_rows([](Statement& s) -> Result<SuggestionRow, StorageError> {
          return SuggestionRow{TRY(read_evidence_row(s)), TRY(s.integer(7)), TRY(s.text(8))};
        });
      });
  co_return co_await std::move(read);
}

}  // namespace corvale::organize::analyze
