#include "jobs/probe/probe_queue.h"

#include <string>
#include <utility>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_path.h"
#include "storage/connection.h"
#include "storage/statement.h"

namespace corvale::jobs {

namespace {

// The kind probes of one root, and those of every root, among the files
// with an id in (?3, ?4]. Two statements, not one with "?2 IS NULL OR
// f.root_id=?2": SQLite plans such an OR once for both cases and so reads
// every file row, where the root's form finds the root's files through the
// file_scan index. The kind is tested before the queued-job test, so that
// only video files pay for that look-up.
#define CORVALE_KIND_PROBE_SELECT(ROOT_TEST)                                                     \
  "INSERT INTO job(idempotency_key,file_id,input_revision,stage)\n"                              \
  "SELECT 'scan:'||f.id||':'||f.revision||':kind',f.id,f.revision,?1\n"                          \
  "FROM file_entry f\n"                                                                          \
  "WHERE " ROOT_TEST                                                                             \
  "f.id>?3 AND f.id<=?4 AND (f.container IS NULL OR f.container IN "                             \
  "('mp3','wav','flac','ogg','aac')) AND f.state='present'\n"                                    \
  "AND (SELECT m.kind FROM media_item m WHERE m.id=f.media_id)='video'\n"                        \
  "AND NOT EXISTS(SELECT 1 FROM job s WHERE s.file_id=f.id AND s.input_revision=f.revision AND " \
  "s.stage=?1 AND s.state IN ('queued','running'))\n"

constexpr const char* kEnqueueRootKindProbesSql =
    CORVALE_KIND_PROBE_SELECT("f.root_id=?2 AND ")
    "ON CONFLICT(idempotency_key) DO UPDATE SET state='queued',next_attempt_ms=0,error_code=NULL\n"
    "WHERE job.error_code IS NOT NULL";

constexpr const char* kEnqueueAllKindProbesSql =
    CORVALE_KIND_PROBE_SELECT("") "ON CONFLICT(idempotency_key) DO NOTHING";

constexpr const char* kLastFileIdSql = "SELECT coalesce(max(id),0) FROM file_entry";

#undef CORVALE_KIND_PROBE_SELECT

// The oldest due jobs after the job id ?4, at most ?5 of them. The claim
// index holds only the queued and running jobs of each stage, in id order,
// so the claim walks the stage's waiting jobs from ?4 and stops once it has
// ?5 that are due, whatever the number of finished jobs; their files are
// then found by primary key. The state test repeats the index's condition
// word for word, which is what lets SQLite use a partial index. A pass
// keeps the last id it took and starts its next claim after it, so that the
// waiting jobs of other roots before it are walked past once a pass, not
// once a claim.
constexpr const char* kClaimCandidateSql =
    "SELECT j.id,j.file_id,j.input_revision,f.byte_size,f.mtime_ns,r.native_path,"
    "f.relative_path,m.kind,m.id\n"
    "FROM job j INDEXED BY job_claim\n"
    "CROSS JOIN file_entry f ON f.id=j.file_id AND f.revision=j.input_revision\n"
    "JOIN media_item m ON m.id=f.media_id JOIN library_root r ON r.id=f.root_id\n"
    "WHERE j.stage=?1 AND j.state IN ('queued', 'running')\n"
    "AND j.id>?4 AND f.state='present' AND (?3 IS NULL OR f.root_id=?3)\n"
    "AND ((j.state='queued' AND j.next_attempt_ms<=?2) OR "
    "(j.state='running' AND j.lease_until_ms<=?2))\n"
    "ORDER BY j.id LIMIT ?5";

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

// The waiting probe jobs a claim may take, now or once they are due.
constexpr const char* kWaitingSql =
    "SELECT count(*) FROM job j INDEXED BY job_claim\n"
    "CROSS JOIN file_entry f ON f.id=j.file_id AND f.revision=j.input_revision\n"
    "WHERE j.stage=?1 AND j.state IN ('queued', 'running')\n"
    "AND f.state='present' AND (?2 IS NULL OR f.root_id=?2)";

// One candidate row of the claim, read before any row is leased.
struct Candidate {
  ProbeJob job;
  std::string root_blob;
  std::string relative_blob;
};

Result<ProbeClaimBatch, storage::StorageError> run_probe_claim(sqlite3* db,
                                                               std::optional<int64_t> root,
                                                               const std::string& owner,
                                                               int64_t now_ms, size_t max,
                                                               int64_t after_id) {
  std::vector<Candidate> candidates;
  {
    auto st = TRY(storage::Statement::cached(db, kClaimCandidateSql));
    st->bind(1, kProbeStage)
        .bind(2, now_ms)
        .bind(3, root)
        .bind(4, after_id)
        .bind(5, static_cast<int64_t>(max));
    while (TRY(st->step())) {
      Candidate c;
      c.job.job_id = TRY(st->integer(0));
      c.job.file_id = TRY(st->integer(1));
      c.job.input_revision = TRY(st->integer(2));
      c.job.byte_size = TRY(st->integer(3));
      c.job.mtime_ns = TRY(st->integer(4));
      c.root_blob = st->column_bytes(5);
      c.relative_blob = st->column_bytes(6);
      c.job.kind = TRY(st->text(7));
      c.job.media_id = TRY(st->integer(8));
      candidates.push_back(std::move(c));
    }
  }

  int64_t until = 0;
  if (__builtin_add_overflow(now_ms, kProbeLeaseMs, &until)) until = INT64_MAX;
  ProbeClaimBatch batch;
  batch.last_id = after_id;
  for (Candidate& c : candidates) {
    batch.last_id = c.job.job_id;
    auto path = leased_file_path(c.root_blob, c.relative_blob);
    if (!path.ok()) {
      TRY(fail_job_for_invalid_path(db, c.job.job_id, now_ms));
      batch.refused.push_back(scan::to_storage_error(path.error()));
      continue;
    }
    c.job.path = std::move(path).value();
    TRY(take_job_lease(db, c.job.job_id, owner, until));
    const auto [token, attempts] = TRY(job_token_attempts(db, c.job.job_id));
    c.job.fencing_token = token;
    c.job.attempts = attempts;
    c.job.lease_owner = owner;
    batch.jobs.push_back(std::move(c.job));
  }
  return batch;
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

Result<uint64_t, storage::StorageError> enqueue_kind_probes_between(const storage::Storage& storage,
                                                                    std::optional<int64_t> root,
                                                                    int64_t after_id,
                                                                    int64_t last_id) {
  return storage::write_transaction(
             storage,
             [root, after_id, last_id](sqlite3* db) -> Result<uint64_t, storage::StorageError> {
               auto st = TRY(storage::Statement::cached(
                   db, root ? kEnqueueRootKindProbesSql : kEnqueueAllKindProbesSql));
               st->bind(1, kProbeStage).bind(3, after_id).bind(4, last_id);
               if (root) st->bind(2, *root);
               TRY(st->run());
               return static_cast<uint64_t>(storage::changed_rows(db));
             })
      .wait();
}

Result<uint64_t, storage::StorageError> enqueue_kind_probes(const storage::Storage& storage,
                                                            std::optional<int64_t> root) {
  return enqueue_kind_probes_between(storage, root, 0, INT64_MAX);
}

Result<int64_t, storage::StorageError> last_file_id(const storage::Storage& storage) {
  return storage::read_leased(storage, "corvale::jobs::last_file_id",
                              [](sqlite3* db) { return storage::query_int64(db, kLastFileIdSql); });
}

Result<uint64_t, storage::StorageError> waiting_probe_jobs(const storage::Storage& storage,
                                                           std::optional<int64_t> root) {
  return storage::read_leased(storage, "corvale::jobs::waiting_probe_jobs",
                              [root](sqlite3* db) -> Result<uint64_t, storage::StorageError> {
                                auto st = TRY(storage::Statement::cached(db, kWaitingSql));
                                st->bind(1, kProbeStage).bind(2, root);
                                if (!TRY(st->step())) return uint64_t{0};
                                return static_cast<uint64_t>(TRY(st->integer(0)));
                              });
}

std::string_view kind_probe_enqueue_sql(bool one_root) {
  return one_root ? kEnqueueRootKindProbesSql : kEnqueueAllKindProbesSql;
}

Result<ProbeClaimBatch, storage::StorageError> claim_probe_jobs(const storage::Storage& storage,
                                                                std::optional<int64_t> root,
                                                                std::string_view owner,
                                                                int64_t now_ms, size_t max,
                                                                int64_t after_id) {
  if (max == 0) return ProbeClaimBatch{{}, {}, after_id};
  return storage::write_transaction(
             storage,
             [root, owner = std::string(owner), now_ms, max, after_id](sqlite3* db) {
               return run_probe_claim(db, root, owner, now_ms, max, after_id);
             },
             storage::kLongWriteBudget)
      .wait();
}

Result<std::optional<ProbeJob>, storage::StorageError> claim_probe_job(
    const storage::Storage& storage, std::optional<int64_t> root, std::string_view owner,
    int64_t now_ms) {
  auto batch = claim_probe_jobs(storage, root, owner, now_ms, 1, 0);
  if (!batch.ok()) return Err{std::move(batch).error()};
  if (!batch->refused.empty()) return Err{std::move(batch->refused.front())};
  if (batch->jobs.empty()) return std::optional<ProbeJob>{};
  return std::optional<ProbeJob>{std::move(batch->jobs.front())};
}

}  // namespace corvale::jobs
