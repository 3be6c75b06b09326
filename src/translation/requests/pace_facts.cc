/*
 * Gathers what the catalogue knows about the queue's pace into one struct. The synchronous reader
 * runs its queries in turn on the connection it is given, and the awaitable wrapper runs that
 * reader on a read lease.
 */
#include "translation/requests/pace_facts.h"

#include <utility>

#include "jobs/lease/queue_predicates.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "translation/requests/queue_fragments.h"
#include "translation/requests/request_model.h"
#include "translation/stage/translate_jobs.h"

namespace corvale::translation::requests {

using storage::Statement;
using storage::StorageError;

Result<PaceFacts, StorageError> read_pace_facts(sqlite3* db) {
  PaceFacts facts;
  auto active = TRY(Statement::prepare(db, "SELECT " + std::string(jobs::bulk_active_clause)));
  if (!TRY(active.step())) return Err{StorageError{storage::sqlite_no_row()}};
  facts.library_wide = TRY(active.boolean(0));
  // Without a library-wide request the second query is skipped and background_only keeps its
  // default of false.
  if (facts.library_wide) {
    auto ahead = TRY(Statement::prepare(
        db, "SELECT NOT EXISTS(SELECT 1 FROM media_item m WHERE m.kind IN ('audio','video') AND " +
                std::string(::corvale::translation::stage::focus_set_condition) + " AND NOT " +
                requests::subtitle_ready_sql(requests::kMediaIdExpr) + ")"));
    // A bare SELECT NOT EXISTS yields exactly one row, so a missing row is reported as an error
    // and not read as false.
    if (!TRY(ahead.step())) return Err{StorageError{storage::sqlite_no_row()}};
    facts.background_only = TRY(ahead.boolean(0));
  }
  // The join drops roots that no longer exist before LIMIT counts, so a removed root takes up no
  // place: entries for roots 4, 9, 2 and 7 with 9 gone give the names of 4, 2 and 7.
  auto recent = TRY(Statement::prepare(
      db,
      "SELECT r.display_name FROM app_setting s,json_each(s.value_json) e JOIN library_root r ON "
      "r.id=json_extract(e.value,'$.root') WHERE s.key=?1 ORDER BY e.key LIMIT 3"));
  recent.bind(1, kIntakeKey);
  while (TRY(recent.step())) facts.recent.push_back(TRY(recent.text(0)));
  return facts;
}

asio::awaitable<Result<PaceFacts, StorageError>> pace_db(storage::Storage storage) {
  auto read = storage::read_on_lease(std::move(storage), "corvale::commands::translation::pace_db",
                                     [](sqlite3* db) { return read_pace_facts(db); });
  co_return co_await std::move(read);
}

}  // namespace corvale::translation::requests
