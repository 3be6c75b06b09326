/*
 * Runs one UPDATE per round, each in its own write, and adds up the changed rows; the loop moves
 * forward because a row set to 'queued' no longer matches the selection that the next round reads
 * afresh.
 */
#include "jobs/media_queue/failed_job_requeue.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "jobs/media_queue/failed_job_selection.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::jobs {

// Every awaited call is made a named object first: GCC 12 mishandles
// temporaries with destructors inside a co_await operand.

namespace {

std::string requeue_sql() {
  // ?3 follows the selection's own ?1 and ?2, so a parameter added there must not take that
  // number.
  return "UPDATE job SET state='queued',next_attempt_ms=0,attempts=0,error_code=NULL,"
         "lease_owner=NULL,lease_until_ms=NULL,fencing_token=fencing_token+1"
         " WHERE id IN (SELECT id FROM (" +
         failed_job_selection() + ") LIMIT ?3)";
}

}  // namespace

asio::awaitable<RequeueOutcome> requeue_failed_jobs_db(storage::Storage storage,
                                                       std::optional<std::string> digest,
                                                       std::optional<int64_t> media_id,
                                                       int64_t batch) {
  RequeueOutcome outcome;
  for (;;) {
    // Built anew each round, from copies, because the call below moves it away.
    auto write = [digest, media_id, batch](sqlite3* db) -> Result<int64_t, storage::StorageError> {
      auto st = TRY(storage::Statement::prepare(db, requeue_sql()));
      bind_failed_job_selection(st, digest, media_id);
      st.bind(3, batch);
      TRY(st.run());
      return storage::changed_rows(db);
    };
    auto call = storage::catalogue_write(storage, std::move(write));
    auto changed = co_await std::move(call);
    if (!changed) {
      outcome.error = std::move(changed).error();
      co_return outcome;
    }
    // A short batch does not stop the loop: 1,200 unrelated jobs at batch 500 change 500, 500,
    // 200, then 0.
    if (*changed == 0) co_return outcome;
    outcome.requeued += *changed;
  }
}

}  // namespace corvale::jobs
