#include "jobs/probe/probe_queue.h"

#include <string>
#include <utility>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_path.h"
#include "storage/statement.h"

namespace corvale::jobs {

namespace {

constexpr const char* kEnqueueKindProbesSql =
    "INSERT INTO job(idempotency_key,file_id,input_revision,stage)\n"
    "SELECT 'scan:'||f.id||':'||f.revision||':kind',f.id,f.revision,?1\n"
    "FROM file_entry f JOIN media_item m ON m.id=f.media_id\n"
    "WHERE m.kind='video' AND (f.container IS NULL OR f.container IN "
    "('mp3','wav','flac','ogg','aac')) AND f.state='present' AND (?2 IS NULL OR f.root_id=?2)\n"
    "AND NOT EXISTS(SELECT 1 FROM job s WHERE s.file_id=f.id AND s.input_revision=f.revision AND "
    "s.stage=?1 AND s.state IN ('queued','running'))\n"
    "ON CONFLICT(idempotency_key) DO UPDATE SET state='queued',next_attempt_ms=0,error_code=NULL\n"
    "WHERE ?2 IS NOT NULL AND job.error_code IS NOT NULL";

// The oldest due job. The claim index holds only the queued and running
// jobs of each stage, in id order, so the claim walks the stage's waiting
// jobs from the lowest id and stops at the first one that is due, whatever
// the number of finished jobs; its file is then found by primary key. The
// state test repeats the index's condition word for word, which is what
// lets SQLite use a partial index.
constexpr const char* kClaimCandidateSql =
    "SELECT j.id,j.file_id,j.input_revision,f.byte_size,f.mtime_ns,r.native_path,"
    "f.relative_path,m.kind,m.id\n"
    "FROM job j INDEXED BY job_claim\n"
    "CROSS JOIN file_entry f ON f.id=j.file_id AND f.revision=j.input_revision\n"
    "JOIN media_item m ON m.id=f.media_id JOIN library_root r ON r.id=f.root_id\n"
    "WHERE j.stage=?1 AND j.state IN ('queued', 'running')\n"
    "AND f.state='present' AND (?3 IS NULL OR f.root_id=?3)\n"
    "AND ((j.state='queued' AND j.next_attempt_ms<=?2) OR "
    "(j.state='running' AND j.lease_until_ms<=?2))\n"
    "ORDER BY j.id LIMIT 1";

// The earliest end among the leases of running probe jobs that a claim
// would take once it runs out (present file at the job's revision, in the
// root when one is given) and that are held either by an owner without the
// prefix ?2 or by one of the jobs listed in ?4 (a JSON array of ids).
constexpr const char* kLeaseEndSql =
    "SELECT min(j.lease_until_ms) FROM job j INDEXED BY job_claim\n"
    "CROSS JOIN file_entry f ON f.id=j.file_id AND f.revision=j.input_revision\n"
    "WHERE j.stage=?1 AND j.state IN ('queued', 'running') AND j.state='running'\n"
    "AND f.state='present' AND (?3 IS NULL OR f.root_id=?3)\n"
    "AND (substr(j.lease_owner,1,length(?2))<>?2 OR j.id IN (SELECT value FROM json_each(?4)))";

// What the claim transaction commits: a job, or a refused path's error
// after the job was marked failed.
struct ProbeClaimOutcome {
  std::optional<ProbeJob> job;
  std::optional<storage::StorageError> refused_path;
};

Result<ProbeClaimOutcome, storage::StorageError> run_probe_claim(sqlite3* db,
                                                                 std::optional<int64_t> root,
                                                                 const std::string& owner,
                                                                 int64_t now_ms) {
  auto st = TRY(storage::Statement::cached(db, kClaimCandidateSql));
  st->bind(1, kProbeStage).bind(2, now_ms).bind(3, root);
  if (!TRY(st->step())) return ProbeClaimOutcome{};

  ProbeJob job;
  job.job_id = TRY(st->integer(0));
  job.file_id = TRY(st->integer(1));
  job.input_revision = TRY(st->integer(2));
  job.byte_size = TRY(st->integer(3));
  job.mtime_ns = TRY(st->integer(4));
  const std::string root_blob = st->column_bytes(5);
  const std::string relative_blob = st->column_bytes(6);
  job.kind = TRY(st->text(7));
  job.media_id = TRY(st->integer(8));

  auto path = leased_file_path(root_blob, relative_blob);
  if (!path.ok()) {
    TRY(fail_job_for_invalid_path(db, job.job_id, now_ms));
    return ProbeClaimOutcome{std::nullopt, scan::to_storage_error(path.error())};
  }
  job.path = std::move(path).value();

  int64_t until = 0;
  if (__builtin_add_overflow(now_ms, kProbeLeaseMs, &until)) until = INT64_MAX;
  TRY(take_job_lease(db, job.job_id, owner, until));
  const auto [token, attempts] = TRY(job_token_attempts(db, job.job_id));
  job.fencing_token = token;
  job.attempts = attempts;
  job.lease_owner = owner;
  return ProbeClaimOutcome{std::move(job), std::nullopt};
}

}  // namespace

std::string_view probe_claim_sql() { return kClaimCandidateSql; }

Result<std::optional<int64_t>, storage::StorageError> next_probe_lease_end(
    const storage::Storage& storage, std::optional<int64_t> root, std::string_view owner_prefix,
    const std::vector<int64_t>& held) {
  std::string ids = "[";
  for (int64_t id : held) ids += (ids.size() > 1 ? "," : "") + std::to_string(id);
  ids += "]";
  return storage::write_transaction(
             storage,
             [root, prefix = std::string(owner_prefix),
              ids](sqlite3* db) -> Result<std::optional<int64_t>, storage::StorageError> {
               auto st = TRY(storage::Statement::cached(db, kLeaseEndSql));
               st->bind(1, kProbeStage).bind(2, prefix).bind(3, root).bind(4, ids);
               if (!TRY(st->step())) return std::optional<int64_t>{};
               return TRY(st->optional_integer(0));
             })
      .wait();
}

Result<uint64_t, storage::StorageError> enqueue_kind_probes(const storage::Storage& storage,
                                                            std::optional<int64_t> root) {
  return storage::write_transaction(
             storage,
             [root](sqlite3* db) -> Result<uint64_t, storage::StorageError> {
               auto st = TRY(storage::Statement::cached(db, kEnqueueKindProbesSql));
               st->bind(1, kProbeStage).bind(2, root);
               TRY(st->run());
               return static_cast<uint64_t>(storage::changed_rows(db));
             })
      .wait();
}

Result<std::optional<ProbeJob>, storage::StorageError> claim_probe_job(
    const storage::Storage& storage, std::optional<int64_t> root, std::string_view owner,
    int64_t now_ms) {
  auto outcome =
      storage::write_transaction(storage, [root, owner = std::string(owner), now_ms](sqlite3* db) {
        return run_probe_claim(db, root, owner, now_ms);
      }).wait();
  if (!outcome.ok()) return Err{std::move(outcome).error()};
  if (outcome->refused_path) return Err{std::move(*outcome->refused_path)};
  return std::move(outcome->job);
}

}  // namespace corvale::jobs
