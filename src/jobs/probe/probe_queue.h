// The probe stage's queue: kind probes and the claim of the next probe job.
//
// Probe jobs are rows of the `job` table with the stage "scan": the job the
// scanner inserts for every new or changed file revision ("scan:<file>:<rev>")
// and the kind probe ("scan:<file>:<rev>:kind") that enqueue_kind_probes
// inserts for present video files whose recorded container is missing or an
// audio container, so that such a file is looked at again.
//
// The enqueue is one write transaction (50 ms budget), a claim one with the
// 500 ms budget; both wait for the writer: call them from a scan thread,
// never from the command runtime.
//
//   TRY(enqueue_kind_probes(storage, root));
//   auto job = TRY(claim_probe_job(storage, root, owner, unix_time_ms()));
//   if (job) run_probe_job(storage, std::move(*job), reader);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "jobs/stage/stage_names.h"
#include "storage/storage.h"

namespace corvale::jobs {

// The lease a claim takes; runs renew it every kProbeHeartbeatMs.
inline constexpr int64_t kProbeLeaseMs = 30'000;

// A claimed probe job, moved from the claim into the run.
struct ProbeJob {
  std::string lease_owner;
  int64_t job_id = 0;
  int64_t fencing_token = 0;  // after the claim's increment
  int64_t attempts = 0;       // after the claim's increment
  std::string kind;           // the media item's kind at claim time
  std::string path;           // root path joined with the relative path
  int64_t file_id = 0;
  int64_t input_revision = 0;
  int64_t media_id = 0;
  int64_t byte_size = 0;  // the file's size and mtime at claim time
  int64_t mtime_ns = 0;
  friend bool operator==(const ProbeJob&, const ProbeJob&) = default;
};

// Inserts a kind probe for every present video file (of `root`, or of every
// root) whose container is NULL or one of mp3, wav, flac, ogg, aac, unless a
// "scan" job for the same file revision is queued or running. A kind probe
// that already exists is left alone, except that a call naming a root
// queues again (due at once, code cleared) one that ended with an error
// code. Returns the rows inserted or queued again.
Result<uint64_t, storage::StorageError> enqueue_kind_probes(const storage::Storage& storage,
                                                            std::optional<int64_t> root);

// The same for the files with an id above `after_id` and at most `last_id`
// only: a pass whose enqueue ran past its budget makes it again in parts.
Result<uint64_t, storage::StorageError> enqueue_kind_probes_between(const storage::Storage& storage,
                                                                    std::optional<int64_t> root,
                                                                    int64_t after_id,
                                                                    int64_t last_id);

// The highest file id (0 without files), read on a read connection.
Result<int64_t, storage::StorageError> last_file_id(const storage::Storage& storage);

// The jobs one claim took, in id order; the path errors of the candidates
// it failed with "invalid_path" instead (committed with the claim); and the
// highest job id it looked at (`after_id` when none), where the next claim
// of the pass starts.
struct ProbeClaimBatch {
  std::vector<ProbeJob> jobs;
  std::vector<storage::StorageError> refused;
  int64_t last_id = 0;
};

// Claims up to `max` of the oldest due probe jobs with an id above
// `after_id`, by the rules of claim_probe_job below, in one transaction
// (500 ms budget). A candidate whose path is refused is failed with
// "invalid_path" and its error listed; the others are still leased.
Result<ProbeClaimBatch, storage::StorageError> claim_probe_jobs(const storage::Storage& storage,
                                                                std::optional<int64_t> root,
                                                                std::string_view owner,
                                                                int64_t now_ms, size_t max,
                                                                int64_t after_id);

// Claims the oldest due probe job (queued with next_attempt_ms <= now, or
// running with lease_until_ms <= now) of a present file still at the job's
// revision, in `root` when one is given: state running under `owner` until
// now_ms + kProbeLeaseMs, token and attempts plus 1, error code cleared.
// None when nothing is due.
//
// A job whose stored path cannot be decoded or leaves its root is not
// leased: the transaction marks it failed with "invalid_path" and commits,
// and the claim returns "invalid storage configuration: invalid scan
// configuration: " + the path error. The next claim moves on.
Result<std::optional<ProbeJob>, storage::StorageError> claim_probe_job(
    const storage::Storage& storage, std::optional<int64_t> root, std::string_view owner,
    int64_t now_ms);

// The earliest lease end of the running probe jobs a claim would take once
// their lease runs out (present file at the job's revision, in `root` when
// given), among those whose owner does not start with `owner_prefix` or
// whose id is in `held`; none when there is no such job. A pass uses it to
// come back for the jobs that a killed process left running.
Result<std::optional<int64_t>, storage::StorageError> next_probe_lease_end(
    const storage::Storage& storage, std::optional<int64_t> root, std::string_view owner_prefix,
    const std::vector<int64_t>& held);

// The probe jobs (of `root`, or of every root) that are queued or running
// on a present file at the job's revision: what the stage has left to do.
// Read on a read connection.
Result<uint64_t, storage::StorageError> waiting_probe_jobs(const storage::Storage& storage,
                                                           std::optional<int64_t> root);

// The claim's candidate statement (?1 stage, ?2 now, ?3 root or NULL, ?4
// the id after which to look, ?5 the most rows): the stage's waiting jobs
// walked through the job_claim index in id order. For plan checks.
std::string_view probe_claim_sql();

// The kind-probe enqueue of one root (?1 stage, ?2 root, ?3 and ?4 the
// file id range) or of every root (no ?2). For plan checks.
std::string_view kind_probe_enqueue_sql(bool one_root);

}  // namespace corvale::jobs
