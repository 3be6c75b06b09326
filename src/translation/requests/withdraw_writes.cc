#include "translation/requests/withdraw_writes.h"

#include "storage/statement.h"
#include "translation/requests/queue_fragments.h"

namespace corvale::translation::requests {

using storage::Statement;
using storage::StorageError;

namespace {

std::string withdraw_sql(const std::string& predicate) {
  return "UPDATE media_item SET subtitle_wanted=0 WHERE id IN (SELECT m.id FROM media_item m "
         "WHERE " +
         predicate + " LIMIT 500)";
}

}  // namespace

std::string withdraw_scope_predicate(const requests::ScopeFilter& filter) {
  return "m.subtitle_wanted>0 AND " + filter.sql + " AND NOT " +
         requests::subtitle_ready_sql(requests::kMediaIdExpr);
}

std::string withdraw_bulk_predicate() {
  return "m.subtitle_wanted=1 AND m.subtitle_wanted_ms=?1 AND m.id<>?2\n"
         "AND NOT coalesce(m.work_id=(SELECT fw.work_id FROM media_item fw WHERE fw.id=?2),0) AND "
         "NOT " +
         requests::subtitle_ready_sql(requests::kMediaIdExpr);
}

std::string focus_hit_sql(const std::string& predicate, size_t params) {
  return "SELECT EXISTS(SELECT 1 FROM media_item m WHERE " + predicate + " AND m.id=?" +
         std::to_string(params + 1) + ")";
}

Result<ScopePass, StorageError> withdraw_scope_pass(sqlite3* db, const std::string& predicate,
                                                    std::span<const int64_t> params,
                                                    std::optional<int64_t> focus, bool read_rows) {
  ScopePass out;
  auto bind_params = [&params](Statement& st) {
    int index = 1;
    for (int64_t param : params) st.bind(index++, param);
  };
  if (read_rows) {
    auto read = TRY(Statement::prepare(
        db,
        "SELECT m.id,m.subtitle_wanted,m.subtitle_wanted_ms FROM media_item m WHERE " + predicate));
    bind_params(read);
    while (auto row = TRY(requests::subtitle_wanted_row_step(read))) out.rows.push_back(*row);
  }
  if (focus) {
    auto hit = TRY(Statement::prepare(db, focus_hit_sql(predicate, params.size())));
    bind_params(hit);
    hit.bind(static_cast<int>(params.size()) + 1, *focus);
    TRY(hit.step());
    out.focus_hit = TRY(hit.boolean(0));
  }
  auto clear = TRY(Statement::prepare(db, withdraw_sql(predicate)));
  bind_params(clear);
  TRY(clear.run());
  out.changed = static_cast<uint64_t>(storage::changed_rows(db));
  return out;
}

Result<uint64_t, StorageError> withdraw_bulk_pass(sqlite3* db, int64_t stamp, int64_t focus) {
  auto clear = TRY(Statement::prepare(db, withdraw_sql(withdraw_bulk_predicate())));
  clear.bind(1, stamp).bind(2, focus);
  TRY(clear.run());
  return static_cast<uint64_t>(storage::changed_rows(db));
}

}  // namespace corvale::translation::requests
