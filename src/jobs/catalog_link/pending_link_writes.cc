/*
 * Holds the four writes of a run, each a write transaction of its own that the caller waits for.
 * The three page writes check the lease inside the transaction that changes the data, so a job
 * that was lost in the meantime ends with an error before anything is written. Completion instead
 * relies on complete_held_job and then checks the job's input. The wait is also what keeps the
 * by-reference captures of the lambdas alive while they run.
 */
#include "jobs/catalog_link/pending_link_writes.h"

#include <optional>
#include <string>

#include "jobs/lease/job_time.h"
#include "jobs/lease/lease_guards.h"
#include "storage/statement.h"

namespace corvale::jobs {

using storage::StorageError;

Result<void, StorageError> write_link_candidates(const storage::Storage& storage,
                                                 const Clock& clock, const JobLease& lease,
                                                 int64_t media_id,
                                                 std::span<const catalog::CandidateRow> rows) {
  return storage::write_transaction(storage,
                                    [&](sqlite3* db) -> Result<void, StorageError> {
                                      // The clock is read when the transaction runs, not when it
                                      // is requested, so time spent waiting for the writer counts
                                      // against the lease.
                                      TRY(lease_still_held(db, lease, unix_time_ms(clock)));
                                      return catalog::insert_product_candidate(db, media_id,
                                                                               std::nullopt, rows);
                                    })
      .wait();
}

Result<void, StorageError> write_page_links(const storage::Storage& storage, const Clock& clock,
                                            const JobLease& lease, std::string_view code,
                                            std::string_view new_work_title,
                                            const catalog::CleanedTitle& page_title,
                                            std::span<const catalog::LinkEntry> batch,
                                            catalog::ConfirmationLevel level) {
  // Always holds a value, even when the page found neither title nor circle.
  const std::optional<catalog::CleanedTitle> title(page_title);
  return storage::write_transaction(storage,
                                    [&](sqlite3* db) -> Result<void, StorageError> {
                                      TRY(lease_still_held(db, lease, unix_time_ms(clock)));
                                      // Only an error is passed on; the value of a successful link
                                      // call is dropped.
                                      TRY(catalog::link_media_to_code_work(
                                          db, clock, code, new_work_title, title, batch, level));
                                      return {};
                                    })
      .wait();
}

Result<void, StorageError> write_link_cursor(const storage::Storage& storage, const Clock& clock,
                                             const JobLease& lease, int64_t cursor) {
  return storage::write_transaction(
             storage,
             [&](sqlite3* db) -> Result<void, StorageError> {
               TRY(lease_still_held(db, lease, unix_time_ms(clock)));
               // json_set replaces the one key and leaves the rest of the payload, such as $.code,
               // as it was. The cursor is bound as an integer and so stays a JSON number, the type
               // read_link_payload asks for.
               storage::Statement st = TRY(storage::Statement::prepare(
                   db,
                   "UPDATE job SET payload_json=json_set(payload_json,'$.cursor',?1) WHERE id=?2"));
               // The UPDATE itself tests only the job's id; that the job is still held rests on
               // the check above it in the same transaction.
               st.bind(1, cursor).bind(2, lease.job_id);
               return st.run();
             })
      .wait();
}

Result<void, StorageError> complete_link_job(const storage::Storage& storage, const JobLease& lease,
                                             int64_t now_ms) {
  return storage::write_transaction(
             storage,
             [&](sqlite3* db) -> Result<void, StorageError> {
               TRY(complete_held_job(db, lease, now_ms));
               // Follows the completion in the same transaction, and its result is the result of
               // the whole call, so a job whose input is no longer current is not reported as
               // completed.
               return job_input_current(db, lease);
             },
             storage::kLongWriteBudget)
      .wait();
}

}  // namespace corvale::jobs
