/*
 * Fills, requeues, cancels and counts generate jobs through fixed SQL texts that work on whole
 * sets of rows. Both enqueue paths can bring old rows back to the queue and then end in
 * insert_generate_jobs, which sweeps stale jobs and inserts through one of three statements. The
 * idempotency key ties these steps together: a row in any state blocks a second insert under its
 * key, so a cancelled or failed job is brought back by updating its row.
 */
#include "jobs/generate/generate_queue.h"

#include <string>
#include <utility>

#include "storage/statement.h"
#include "storage/write_again.h"

namespace corvale::jobs {

namespace {

// A job whose file row is gone has no revision to compare and is left as it is.
constexpr std::string_view kStaleSweepSql =
    "UPDATE job SET state='cancelled',error_code='stale_revision',lease_owner=NULL,"
    "lease_until_ms=NULL WHERE stage='generate' AND state IN ('queued','running') AND "
    "EXISTS(SELECT 1 FROM file_entry f WHERE f.id=job.file_id AND f.revision<>job.input_revision)";

// ?1 digest, ?2 options text, ?3 media ids (JSON array) or NULL, ?4
// priority; the skip rule also binds ?5 sprites, ?6 phash, ?7 oshash. The
// key check before the row is built saves the payload of existing keys; the
// ON CONFLICT clause keeps the insert correct on its own.
constexpr std::string_view kInsertHead =
    "INSERT INTO job(idempotency_key,file_id,input_revision,stage,priority,payload_json)\n"
    "SELECT 'generate:'||f.id||':'||f.revision||':'||?1,f.id,f.revision,'generate',?4,"
    "json_object('config_digest',?1,'options',json(?2))\n"
    "FROM file_entry f JOIN media_item m ON m.id=f.media_id\n"
    "WHERE f.state='present' AND f.is_primary=1 AND m.kind IN ('video','image')\n"
    "AND (?3 IS NULL OR f.media_id IN (SELECT value FROM json_each(?3)))\n"
    "AND NOT EXISTS(SELECT 1 FROM job k WHERE "
    "k.idempotency_key='generate:'||f.id||':'||f.revision||':'||?1)\n";
// SQLite needs the WHERE clause in the head: straight after a bare FROM it would read ON as the
// start of a join condition.
constexpr std::string_view kInsertTail = "ON CONFLICT(idempotency_key) DO NOTHING";

constexpr std::string_view kPhashOnlyFilter =
    "AND NOT EXISTS(SELECT 1 FROM fingerprint p WHERE p.file_id=f.id AND "
    "p.file_revision=f.revision AND p.algorithm IN ('phash-image-v1','phash-video-v1'))\n";
// One done job has to cover the request alone. For a video asked for sprites and phash, a done job
// with only sprites and another with only phash both fail a line, so a new job is inserted.
constexpr std::string_view kSkipRuleFilter =
    "AND NOT EXISTS(SELECT 1 FROM job d WHERE d.file_id=f.id AND d.stage='generate' AND "
    "d.state='done' AND d.input_revision=f.revision\n"
    "AND (NOT ?5 OR m.kind='image' OR coalesce(json_extract(d.payload_json,'$.options.sprites'),1))\n"
    "AND (NOT ?6 OR coalesce(json_extract(d.payload_json,'$.options.phash'),1))\n"
    "AND (NOT ?7 OR coalesce(json_extract(d.payload_json,'$.options.oshash'),1)))\n";

enum class Filter { PhashOnly, Overwrite, SkipRule };

const std::string& insert_sql(Filter filter) {
  static const std::string phash_only =
      std::string(kInsertHead) + std::string(kPhashOnlyFilter) + std::string(kInsertTail);
  static const std::string overwrite = std::string(kInsertHead) + std::string(kInsertTail);
  static const std::string skip_rule =
      std::string(kInsertHead) + std::string(kSkipRuleFilter) + std::string(kInsertTail);
  switch (filter) {
    case Filter::PhashOnly: return phash_only;
    case Filter::Overwrite: return overwrite;
    case Filter::SkipRule: break;
  }
  return skip_rule;
}

// ?1 media ids (JSON array) or NULL.
constexpr std::string_view kRequeueHead =
    "UPDATE job SET state='queued',next_attempt_ms=0,error_code=NULL,attempts=0,"
    "lease_owner=NULL,lease_until_ms=NULL,fencing_token=fencing_token+1,"
    "priority=max(priority,10)\nWHERE stage='generate' AND ";
// JSON false extracts as 0 and an absent flag as NULL, which the comparison does not accept, so a
// job without the flag is not requeued.
constexpr std::string_view kRequeueTail =
    " AND json_extract(payload_json,'$.options.sprites')=0\n"
    "AND EXISTS(SELECT 1 FROM file_entry f JOIN media_item m ON m.id=f.media_id WHERE "
    "f.id=job.file_id AND m.kind IN ('video','image') AND "
    "(?1 IS NULL OR f.media_id IN (SELECT value FROM json_each(?1))))";

// The done-too text covers failed and cancelled jobs as well. Raising the token leaves a worker
// from before the requeue with a number that no longer matches the row; priority 25 stays 25 and 3
// becomes 10.
const std::string& requeue_sql(bool done_too) {
  static const std::string with_done = std::string(kRequeueHead) +
                                       "state IN ('done','failed','cancelled')" +
                                       std::string(kRequeueTail);
  static const std::string without_done =
      std::string(kRequeueHead) + "state IN ('failed','cancelled')" + std::string(kRequeueTail);
  return done_too ? with_done : without_done;
}

constexpr std::string_view kReviveSql =
    "UPDATE job SET state='queued',next_attempt_ms=0,error_code=NULL,attempts=0\n"
    "WHERE stage='generate' AND state='cancelled' AND "
    "json_extract(payload_json,'$.config_digest')=?1 AND EXISTS(SELECT 1 FROM file_entry f "
    "WHERE f.id=job.file_id AND f.revision=job.input_revision AND f.state='present')";

// With the flag absent, the inner comparison is NULL; coalesce turns it into 0 and NOT into 1, so
// the job is cancelled. Without coalesce the NULL would pass through NOT and the job would stay as
// it was.
constexpr std::string_view kStoryboardCancelSql =
    "UPDATE job SET state='cancelled',error_code='storyboards_off',lease_owner=NULL,"
    "lease_until_ms=NULL WHERE stage='generate' AND state IN ('queued','running') AND "
    "NOT coalesce(json_extract(payload_json,'$.options.sprites')=0,0)";

constexpr std::string_view kQueuedCancelSql =
    "UPDATE job SET state='cancelled' WHERE stage='generate' AND state='queued'";

// Failed and blocked jobs count as settled so that a run can reach its total: of five jobs, two
// done, one failed and two queued give 3 of 5. The sum over no rows is NULL, hence the coalesce.
constexpr std::string_view kProgressSql =
    "SELECT count(*),coalesce(sum(j.state IN ('done','failed','blocked','cancelled')),0)\n"
    "FROM job j JOIN file_entry f ON f.id=j.file_id AND f.revision=j.input_revision\n"
    "JOIN media_item m ON m.id=f.media_id\n"
    "WHERE j.stage='generate' AND f.state='present' AND m.kind IN ('video','image') AND "
    "json_extract(j.payload_json,'$.config_digest')=?1";

Result<uint64_t, storage::StorageError> run_counted(sqlite3* db, std::string_view sql) {
  auto st = TRY(storage::Statement::cached(db, sql));
  TRY(st->run());
  return static_cast<uint64_t>(storage::changed_rows(db));
}

}  // namespace

resources_budget::WakeSignal& generate_wake() {
  // Never destroyed: the runner may still wait on it while the process exits.
  static auto* const signal = new resources_budget::WakeSignal();
  return *signal;
}

Result<uint64_t, storage::StorageError> insert_generate_jobs(
    sqlite3* db, const GenerateOptions& options, const std::optional<std::string>& media_ids,
    bool phash_only) {
  const std::string digest = generate_config_digest(options);
  const std::string options_text = write_generate_options(options);
  TRY(run_counted(db, kStaleSweepSql));

  const Filter filter = phash_only          ? Filter::PhashOnly
                        : options.overwrite ? Filter::Overwrite
                                            : Filter::SkipRule;
  auto st = TRY(storage::Statement::cached(db, insert_sql(filter)));
  st->bind(1, digest).bind(2, options_text).bind(4, kGeneratePriority);
  if (media_ids) {
    st->bind(3, std::string_view(*media_ids));
  } else {
    // NULL lifts the restriction to listed media. An empty list is different: "[]" is bound as
    // text, expands to no ids and inserts nothing.
    st->bind_null(3);
  }
  // The other two texts end at ?4, so binding these there would be out of range.
  if (filter == Filter::SkipRule) {
    st->bind(5, int64_t{options.sprites})
        .bind(6, int64_t{options.phash})
        .bind(7, int64_t{options.oshash});
  }
  TRY(st->run());
  return static_cast<uint64_t>(storage::changed_rows(db));
}

Result<uint64_t, storage::StorageError> write_generate_enqueue(
    sqlite3* db, const std::optional<std::string>& media_ids, const GenerateOptions& options,
    bool requeue_done, bool requeue_failed) {
  // The requeue does not compare revisions, but the sweep in insert_generate_jobs follows it and
  // cancels again those jobs whose file has moved on. A requeued done job also no longer counts as
  // done for the skip rule, so a request with another digest may add a second job for the file.
  if (requeue_done || requeue_failed) {
    auto st = TRY(storage::Statement::cached(db, requeue_sql(requeue_done)));
    if (media_ids) {
      st->bind(1, std::string_view(*media_ids));
    } else {
      st->bind_null(1);
    }
    TRY(st->run());
  }
  return insert_generate_jobs(db, options, media_ids, false);
}

// The caller's digest selects the jobs to revive, while the insert derives its own from
// kPhashOnlyOptions; both counts describe the same run only if the two digests are equal.
Result<SimilarEnqueueCounts, storage::StorageError> write_similar_enqueue(
    sqlite3* db, std::string_view digest) {
  SimilarEnqueueCounts counts;
  auto revive = TRY(storage::Statement::cached(db, kReviveSql));
  revive->bind(1, digest);
  TRY(revive->run());
  counts.revived = static_cast<uint64_t>(storage::changed_rows(db));
  counts.inserted = TRY(insert_generate_jobs(db, kPhashOnlyOptions, std::nullopt, true));
  return counts;
}

Result<uint64_t, storage::StorageError> write_storyboard_cancel(sqlite3* db) {
  return run_counted(db, kStoryboardCancelSql);
}

Result<uint64_t, storage::StorageError> cancel_storyboard_jobs(const storage::Storage& storage) {
  return storage::write_again(
      storage, [](sqlite3* db) { return write_storyboard_cancel(db); },
      storage::kDefaultWriteBudget);
}

Result<uint64_t, storage::StorageError> write_queued_generate_cancel(sqlite3* db) {
  return run_counted(db, kQueuedCancelSql);
}

std::string write_similar_progress(const SimilarProgress& progress) {
  return "{\"done\":" + std::to_string(progress.done) +
         ",\"total\":" + std::to_string(progress.total) + "}";
}

Result<SimilarProgress, storage::StorageError> read_run_progress(sqlite3* db,
                                                                 std::string_view digest) {
  auto st = TRY(storage::Statement::cached(db, kProgressSql));
  st->bind(1, digest);
  // An aggregate without GROUP BY yields a row even when no job matches, so an unknown digest
  // reads 0 of 0.
  if (!TRY(st->step())) return SimilarProgress{};
  SimilarProgress progress;
  progress.total = TRY(st->integer(0));
  progress.done = TRY(st->integer(1));
  return progress;
}

}  // namespace corvale::jobs
