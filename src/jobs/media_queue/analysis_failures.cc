/*
 * Reads a total and a short list of failed files from the same job selection. Both statements are
 * built around that shared text and bound by one helper, so they apply the same conditions; the
 * total is queried separately because the list is cut off by its limit.
 */
#include "jobs/media_queue/analysis_failures.h"

#include <string>

#include "jobs/media_queue/failed_job_selection.h"
#include "storage/statement.h"

namespace corvale::jobs {

namespace {

std::string count_sql() {
  return "SELECT count(DISTINCT file_id) FROM (" + failed_job_selection() + ")";
}

// The bare x.stage beside the single max() takes its value from the row
// that holds the maximum: the stage of the file's newest selected job.
std::string list_sql() {
  return "SELECT f.media_id,f.display_name,x.stage FROM (" + failed_job_selection() +
         ") x JOIN file_entry f ON f.id=x.file_id GROUP BY x.file_id ORDER BY max(x.id) DESC"
         " LIMIT " +
         std::to_string(kFailureListLimit);
}

// Both texts contain the selection once and add no parameters of their own, so one binding call
// serves either.
Result<storage::Statement, storage::StorageError> prepare_selection(
    sqlite3* db, const std::string& sql, const std::optional<std::string>& digest) {
  auto st = TRY(storage::Statement::prepare(db, sql));
  bind_failed_job_selection(st, digest, std::nullopt);
  return st;
}

}  // namespace

Result<AnalysisFailures, storage::StorageError> analysis_failures_db(
    const std::shared_ptr<storage::ReadPool>& pool, const std::optional<std::string>& digest) {
  auto lease = TRY(
      storage::lease_read_connection(pool, "corvale::commands::analysis::analysis_failures_db"));
  // Valid only while the lease lives; the lease is declared before the statements and so outlives
  // them.
  sqlite3* db = lease.connection();
  AnalysisFailures out;
  {
    auto count = TRY(prepare_selection(db, count_sql(), digest));
    // count() without GROUP BY gives a row even when nothing matches, so no failures reads as 0
    // and a missing row is an error.
    if (!TRY(count.step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
    out.count = TRY(count.integer(0));
  }
  auto list = TRY(prepare_selection(db, list_sql(), digest));
  out.files = TRY(
      list.collect_rows([](storage::Statement& row) -> Result<FailedFile, storage::StorageError> {
        return FailedFile{TRY(row.integer(0)), TRY(row.text(1)), TRY(row.text(2))};
      }));
  return out;
}

}  // namespace corvale::jobs
