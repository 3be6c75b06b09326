/*
 * Returns running jobs to the queue with a single UPDATE, usable inside a caller's transaction or
 * as a write of its own.
 */
#include "jobs/lease/gone_leases.h"

#include "storage/statement.h"
#include "storage/write_again.h"

namespace corvale::jobs {

Result<uint64_t, storage::StorageError> give_back_running_jobs(sqlite3* tx, int64_t now_ms) {
  // Neither owner nor expiry is tested, so a lease still in use would be taken too. Raising the
  // token, say from 7 to 8, makes a guarded write that carries 7 match no row.
  auto st = TRY(storage::Statement::prepare(
      tx,
      "UPDATE job SET state='queued',lease_owner=NULL,lease_until_ms=NULL,"
      "fencing_token=fencing_token+1,next_attempt_ms=?1 WHERE state='running'"));
  st.bind(1, now_ms);
  TRY(st.run());
  return static_cast<uint64_t>(storage::changed_rows(tx));
}

Result<uint64_t, storage::StorageError> give_back_gone_leases(const storage::Storage& storage,
                                                              int64_t now_ms) {
  return storage::write_again(
      storage, [now_ms](sqlite3* tx) { return give_back_running_jobs(tx, now_ms); },
      storage::kLongWriteBudget);
}

}  // namespace corvale::jobs
