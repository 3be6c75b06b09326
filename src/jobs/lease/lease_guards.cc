/*
 * Checks, inside the caller's transaction, that a runner still owns its job and that the job's
 * input is unchanged, and closes the job on that condition. The two guards are EXISTS queries,
 * while completion puts its conditions in the UPDATE itself and counts the changed rows. Either
 * way a condition that fails comes back as StaleLease, which has to reach the transaction as an
 * error so that earlier writes are undone.
 */
#include "jobs/lease/lease_guards.h"

#include "storage/statement.h"

namespace corvale::jobs {

namespace {

// The join compares the file's present revision with the job's, so a rescan that raises it from 4
// to 5 makes the guard fail. A job whose file_id is NULL joins nothing and fails as well.
constexpr const char* kInputCurrentSql =
    "SELECT EXISTS(SELECT 1 FROM job j JOIN file_entry f ON f.id=j.file_id AND "
    "f.revision=j.input_revision\n"
    "WHERE j.id=?1 AND j.file_id=?2 AND j.input_revision=?3 AND j.stage=?4 AND "
    "json_extract(j.payload_json,'$.config_digest')=?5)";

// The comparison is strict: a lease until 1000 is already lost at now 1000, the same instant at
// which a claim may take the row.
constexpr const char* kLeaseHeldSql =
    "SELECT EXISTS(SELECT 1 FROM job WHERE id=?1 AND state='running' AND lease_owner=?2 AND "
    "fencing_token=?3 AND lease_until_ms>?4)";

constexpr const char* kCompleteSql =
    "UPDATE job SET state='done',lease_owner=NULL,lease_until_ms=NULL\n"
    "WHERE id=?1 AND state='running' AND lease_owner=?2 AND fencing_token=?3 AND "
    "lease_until_ms>?4\n"
    "AND (file_id IS NULL OR EXISTS (SELECT 1 FROM file_entry f WHERE f.id=job.file_id AND "
    "f.revision=job.input_revision))";

// The single boolean row of an EXISTS query; false is the lost lease.
Result<void, storage::StorageError> require_exists(storage::Statement& st) {
  // EXISTS yields one row even when nothing matches, so a missing row is a query error and not a
  // lost lease.
  if (!TRY(st.step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  if (!TRY(st.boolean(0))) return Err{storage::StorageError{storage::StaleLease{}}};
  return {};
}

}  // namespace

Result<void, storage::StorageError> expect_one_changed_row(sqlite3* db) {
  if (storage::changed_rows(db) != 1) return Err{storage::StorageError{storage::StaleLease{}}};
  return {};
}

Result<void, storage::StorageError> job_input_current(sqlite3* db, const JobLease& lease) {
  auto st = TRY(storage::Statement::cached(db, kInputCurrentSql));
  st->bind(1, lease.job_id)
      .bind(2, lease.file_id)
      .bind(3, lease.input_revision)
      .bind(4, lease.stage)
      .bind(5, lease.config_digest);
  return require_exists(*st);
}

Result<void, storage::StorageError> lease_still_held(sqlite3* db, const JobLease& lease,
                                                     int64_t now_ms) {
  TRY(job_input_current(db, lease));
  auto st = TRY(storage::Statement::cached(db, kLeaseHeldSql));
  st->bind(1, lease.job_id).bind(2, lease.lease_owner).bind(3, lease.fencing_token).bind(4, now_ms);
  return require_exists(*st);
}

Result<void, storage::StorageError> complete_held_job(sqlite3* db, const JobLease& lease,
                                                      int64_t now_ms) {
  auto st = TRY(storage::Statement::cached(db, kCompleteSql));
  st->bind(1, lease.job_id).bind(2, lease.lease_owner).bind(3, lease.fencing_token).bind(4, now_ms);
  TRY(st->run());
  // The count belongs to the latest write on this connection, so no other write may come between
  // the UPDATE and this check.
  return expect_one_changed_row(db);
}

}  // namespace corvale::jobs
