/*
 * Changes the translate-job queue: raises, cancels, requeues, retries and adds jobs. The functions
 * that take an sqlite3* do the work on a given connection, and the coroutines run them through
 * storage::catalogue_write with closures that own their arguments. Updates go through change,
 * which binds the key range and returns the number of rows changed. The error code 'not_wanted'
 * ties the steps together: the wanted sync sets it when cancelling and looks for it when
 * requeuing, and the retry leaves such jobs alone.
 */
#include "translation/stage/queue_steps.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "catalog_ext/settings.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "translation/stage/targets_json.h"
#include "translation/stage/translate_job_insert.h"
#include "translation/stage/translate_jobs.h"

namespace corvale::translation::stage {

namespace {

using storage::StorageError;

// Every statement text below is fixed; the media id, the revision and the
// target list arrive only as bound values.

constexpr std::string_view kInRange = "idempotency_key>=?1 AND idempotency_key<?2";

// The job `j`'s media: wanted (subtitle_wanted > 0) or not. A job whose
// file has no media row matches neither, and neither does a NULL flag.
constexpr std::string_view kMediaUnwanted =
    "EXISTS(SELECT 1 FROM file_entry f JOIN media_item m ON m.id=f.media_id WHERE f.id=j.file_id "
    "AND NOT (m.subtitle_wanted>0))";
constexpr std::string_view kMediaWanted =
    "EXISTS(SELECT 1 FROM file_entry f JOIN media_item m ON m.id=f.media_id WHERE f.id=j.file_id "
    "AND m.subtitle_wanted>0)";

// Jobs already at 100 or above are skipped, so the count covers only jobs really raised and a
// repeated call returns 0.
const std::string& raise_sql() {
  static const std::string sql =
      "UPDATE job SET priority=100 WHERE " + std::string(kInRange) +
      " AND state='queued' AND priority<100 AND file_id IN (SELECT id FROM file_entry WHERE "
      "media_id=?3)";
  return sql;
}

// The inner selects pick their 256 ids in no particular order.
const std::string& cancel_unwanted_sql() {
  // SQLite evaluates the right-hand sides against the old row, so the CASE still sees 'running'
  // although state is set first. A running job gets one attempt back, 3 becoming 2 and 0 staying
  // 0; a queued one keeps its number. The LIMIT sits in the inner select because UPDATE accepts
  // one only in specially built SQLite libraries.
  static const std::string sql =
      "UPDATE job SET state='cancelled',error_code='not_wanted',attempts=CASE WHEN "
      "state='running' THEN max(0,attempts-1) ELSE attempts END WHERE id IN (SELECT j.id FROM "
      "job j WHERE j.idempotency_key>=?1 AND j.idempotency_key<?2 AND j.state IN "
      "('queued','running') AND " +
      std::string(kMediaUnwanted) + " LIMIT " +
      std::to_string(kWantedSyncBatch) + ")";
  return sql;
}

const std::string& requeue_wanted_sql() {
  // Takes back only what cancel_unwanted_sql cancelled, recognised by its error code, and clears
  // that code. Raising fencing_token sets the new life of the job apart from a worker still
  // holding the earlier number. Attempts are kept, unlike in retry_sql.
  static const std::string sql =
      "UPDATE job SET state='queued',error_code=NULL,next_attempt_ms=0,lease_owner=NULL,"
      "lease_until_ms=NULL,fencing_token=fencing_token+1 WHERE id IN (SELECT j.id FROM job j "
      "WHERE j.idempotency_key>=?1 AND j.idempotency_key<?2 AND j.state='cancelled' AND "
      "j.error_code='not_wanted' AND " +
      std::string(kMediaWanted) + " LIMIT " + std::to_string(kWantedSyncBatch) + ")";
  return sql;
}

// ?3 the revision, ?4 the targets as a JSON array text.
constexpr std::string_view kOutsideConfiguration =
    "(json_extract(payload_json,'$.model_revision')<>?3 OR json_extract(payload_json,'$.target') "
    "NOT IN (SELECT value FROM json_each(?4)))";
// With "[]" as targets this matches no job, while kOutsideConfiguration matches every one, since
// nothing is IN an empty list.
constexpr std::string_view kOfConfiguration =
    "json_extract(payload_json,'$.model_revision')=?3 AND json_extract(payload_json,'$.target') "
    "IN (SELECT value FROM json_each(?4))";

// Does not write an error code. A job cancelled here is therefore not marked for
// requeue_wanted_sql, but retry_sql can bring it back once its configuration is in force again.
const std::string& cancel_stale_sql() {
  static const std::string sql = "UPDATE job SET state='cancelled' WHERE " +
                                 std::string(kInRange) + " AND state IN ('queued','running') AND " +
                                 std::string(kOutsideConfiguration);
  return sql;
}

// Has only the two key placeholders, so it must be run with a binder that binds nothing.
const std::string& cancel_all_sql() {
  static const std::string sql = "UPDATE job SET state='cancelled' WHERE " +
                                 std::string(kInRange) + " AND state IN ('queued','running')";
  return sql;
}

// Starts the job afresh, with attempts at 0 and due at once. Jobs cancelled as 'not_wanted' stay
// out, because whether they return depends on the media's wanted flag. The IS NULL test is needed
// since NULL<>'not_wanted' is NULL, which would drop every job without a code.
const std::string& retry_sql() {
  static const std::string sql =
      "UPDATE job SET state='queued',next_attempt_ms=0,attempts=0,error_code=NULL,"
      "lease_owner=NULL,lease_until_ms=NULL,fencing_token=fencing_token+1 WHERE " +
      std::string(kInRange) +
      " AND state IN ('cancelled','failed','blocked') AND (error_code IS NULL OR "
      "error_code<>'not_wanted') AND " +
      std::string(kOfConfiguration);
  return sql;
}

// Runs a cached statement with the key range as ?1 and ?2 and `bind_rest`
// binding the others; the rows it changed.
template <class Bind>
Result<uint64_t, StorageError> change(sqlite3* db, const std::string& sql, Bind bind_rest) {
  auto st = TRY(storage::Statement::cached(db, sql));
  st->bind(1, kTranslateKeyFirst).bind(2, kTranslateKeyEnd);
  bind_rest(*st);
  TRY(st->run());
  // Read directly after the run, before another statement on this connection can change the count.
  return static_cast<uint64_t>(storage::changed_rows(db));
}

}  // namespace

Result<uint64_t, StorageError> raise_media_translate_jobs(sqlite3* db, int64_t media_id) {
  return change(db, raise_sql(), [&](storage::Statement& st) { st.bind(3, media_id); });
}

Result<uint64_t, StorageError> wanted_sync_pass(sqlite3* db) {
  const uint64_t cancelled = TRY(change(db, cancel_unwanted_sql(), [](storage::Statement&) {}));
  const uint64_t requeued = TRY(change(db, requeue_wanted_sql(), [](storage::Statement&) {}));
  // The larger count and not the sum, because the caller compares it with the size of one batch.
  // 200 cancelled and 100 requeued means both selects ran dry, yet a sum of 300 would look like a
  // full batch.
  return std::max(cancelled, requeued);
}

Result<uint64_t, StorageError> cancel_stale_jobs(sqlite3* db,
                                                 const std::optional<std::string>& model_revision,
                                                 const std::string& targets_json) {
  // Without a model revision no configuration is valid, so every queued or running translate job
  // is cancelled and `targets_json` is not read.
  if (!model_revision) return change(db, cancel_all_sql(), [](storage::Statement&) {});
  return change(db, cancel_stale_sql(), [&](storage::Statement& st) {
    st.bind(3, *model_revision).bind(4, targets_json);
  });
}

Result<uint64_t, StorageError> retry_failed_jobs(sqlite3* db, const std::string& model_revision,
                                                 const std::string& targets_json) {
  return change(db, retry_sql(), [&](storage::Statement& st) {
    st.bind(3, model_revision).bind(4, targets_json);
  });
}

// Adds the translate jobs for the files behind the given jobs. An id that no longer exists, or a
// job without a file, is passed over without an error; a storage error ends the loop at once.
Result<uint64_t, StorageError> insert_translate_jobs_for(sqlite3* db,
                                                         const std::vector<int64_t>& job_ids,
                                                         const std::string& model_revision,
                                                         const std::vector<TargetDigest>& digests,
                                                         int64_t focus_media_id) {
  uint64_t inserted = 0;
  for (const int64_t id : job_ids) {
    std::optional<int64_t> file;
    {
      // The block releases the cached lookup statement before the insert below uses the same
      // connection.
      auto st = TRY(storage::Statement::cached(db, "SELECT file_id FROM job WHERE id=?1"));
      st->bind(1, id);
      if (!TRY(st->step())) continue;
      file = TRY(st->optional_integer(0));
    }
    if (!file) continue;
    // File 42 is passed as the pair 41 and 42. When two ids name the same file, the call is made
    // for each and the reported counts are added.
    inserted += TRY(
        insert_translate_jobs(db, *file - 1, *file, model_revision, digests, focus_media_id));
  }
  return inserted;
}

asio::awaitable<Result<uint64_t, StorageError>> prioritize_media_translation(
    storage::Storage storage, int64_t media_id) {
  auto write = storage::catalogue_write(
      std::move(storage), [media_id](sqlite3* db) { return raise_media_translate_jobs(db, media_id); });
  co_return co_await std::move(write);
}

asio::awaitable<Result<uint64_t, StorageError>> sync_wanted_translation_jobs(
    storage::Storage storage) {
  // Repeats until neither half of a pass fills its batch. With a batch of 256, 600 unwanted jobs
  // take three passes of 256, 256 and 88. The result is then 88, the figure of the last pass and
  // not a total.
  for (;;) {
    // Each pass is a write of its own. `storage` is copied and not moved because the next round
    // needs it again.
    auto write = storage::catalogue_write(storage, [](sqlite3* db) { return wanted_sync_pass(db); });
    auto pass = co_await std::move(write);
    if (!pass) co_return pass;
    if (*pass < kWantedSyncBatch) co_return pass;
  }
}

asio::awaitable<Result<uint64_t, StorageError>> cancel_stale_translation_jobs(
    storage::Storage storage, std::optional<std::string> model_revision,
    std::vector<std::string> targets) {
  // An empty revision is carried through as it is, and cancel_stale_jobs then chooses the
  // statement that cancels everything.
  auto write = storage::catalogue_write(
      std::move(storage),
      [revision = std::move(model_revision), list = targets_json(targets)](sqlite3* db) {
        return cancel_stale_jobs(db, revision, list);
      });
  co_return co_await std::move(write);
}

asio::awaitable<Result<uint64_t, StorageError>> retry_failed_translation_jobs(
    storage::Storage storage, std::string model_revision, std::vector<std::string> targets) {
  auto write = storage::catalogue_write(
      std::move(storage),
      [revision = std::move(model_revision), list = targets_json(targets)](sqlite3* db) {
        return retry_failed_jobs(db, revision, list);
      });
  co_return co_await std::move(write);
}

asio::awaitable<Result<void, StorageError>> store_translation_ready_rule(
    storage::Storage storage, json::Value rule, std::shared_ptr<const Clock> clock) {
  // Goes through the settings store, which also takes the clock, and not through a catalogue_write
  // of its own like the other steps.
  auto store = catalog_ext::settings::store_setting(std::move(storage), std::move(clock),
                                                     std::string(kReadyRuleKey), std::move(rule));
  co_return co_await std::move(store);
}

asio::awaitable<Result<uint64_t, StorageError>> enqueue_translation_for_jobs(
    storage::Storage storage, std::vector<int64_t> job_ids, std::string model_revision,
    std::vector<TargetDigest> digests, int64_t focus_media_id) {
  // All ids are handled in a single write, whose length grows with the number of jobs and digests,
  // so it is given the long budget.
  auto write = storage::catalogue_write(
      std::move(storage),
      [ids = std::move(job_ids), revision = std::move(model_revision),
       pairs = std::move(digests), focus_media_id](sqlite3* db) {
        return insert_translate_jobs_for(db, ids, revision, pairs, focus_media_id);
      },
      storage::kLongWriteBudget);
  co_return co_await std::move(write);
}

}  // namespace corvale::translation::stage
