// Claiming: picks the next job of one stage and leases it, in one write
// transaction on the catalogue's writer.
//
// claim_job checks its arguments in this order, before anything reaches the
// writer (each failure is InvalidValue with the quoted text):
//   1. stage and kind form one of the pairs ocr/image, audio/audio,
//      generate/video, generate/image, vision.wd14/image, catalog.link/image,
//      vision.siglip/image (exact bytes)            "unsupported stage/kind"
//   2. the config digest is 64 bytes of 0-9, a-f, A-F
//                                         "expected a 64-character config digest"
//   3. the owner is 1 to 256 bytes, lease_ms >= 1, now_ms >= 0
//                                                   "invalid lease parameters"
//   4. now_ms + lease_ms does not overflow          "lease time overflow"
// Then, inside one transaction with the 500 ms budget:
//   - stage gates: `audio` gives no job while subtitles are paused
//     (subtitles_paused); `vision.wd14` and `vision.siglip` give no job
//     unless the setting "vision.auto_tag" is JSON true;
//   - the candidate: the first row, in the subtitle queue order (all 14 keys
//     for `audio`, the first 8 for the other stages) then priority (high
//     first) and job id, of the jobs of `stage` whose $.config_digest equals
//     the digest byte for byte, that are queued and due (next_attempt_ms <=
//     now) or running with an expired lease (lease_until_ms <= now), whose
//     file is present and still at the job's input revision, whose media has
//     `kind` (video media also serve vision.wd14, vision.siglip and audio),
//     inside the scope; `audio` only for media whose subtitles are wanted,
//     `ocr` only for cover images whose work has no confirmed product code
//     with a real title (confirmed_code_clause);
//   - the file's path (leased_file_path);
//   - the lease: state 'running', the owner, expiry now_ms + lease_ms,
//     fencing token and attempts plus 1, error_code cleared.
// No eligible job is not an error: the result is an empty optional.
//
// A job whose stored path cannot be decoded or leaves its root is not
// leased: the same transaction marks it 'failed' with error_code
// "invalid_path" (token plus 1, lease cleared) and commits, and the claim
// returns Storage "invalid storage configuration: invalid scan
// configuration: " + the path error. The next claim moves on to the next job.
//
// Claims wait for the writer: call them from a runner's thread or a blocking
// task, never from a thread of the command runtime.
//
//   auto got = claim_job(storage, ClaimScope::OnlyMedia{media_id}, owner, digest, "audio",
//                        "audio", unix_time_ms(), kLeaseMs);
//   if (!got.ok()) ...           // JobLeaseError
//   else if (!*got) ...          // nothing due: wait and ask again
//   else run(**got);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "storage/storage.h"

struct sqlite3;

namespace corvale::jobs {

// The error code written on a job whose stored path is refused.
inline constexpr std::string_view kInvalidPathErrorCode = "invalid_path";

// Claims with the process-wide subtitle focus media id
// (resources_budget::budget_focus(), read once; below 0 counts as none).
Result<std::optional<JobLease>, JobLeaseError> claim_job(
    const storage::Storage& storage, const ClaimScope& scope, std::string_view owner,
    std::string_view config_digest, std::string_view stage, std::string_view kind, int64_t now_ms,
    int64_t lease_ms);

// claim_job with scope Any: the entry of the runners other than the media
// job loop.
Result<std::optional<JobLease>, JobLeaseError> claim_job_async(
    const storage::Storage& storage, std::string_view owner, std::string_view config_digest,
    std::string_view stage, std::string_view kind, int64_t now_ms, int64_t lease_ms);

// claim_job with the focus media id given (0 or below: no focus).
Result<std::optional<JobLease>, JobLeaseError> claim_job_with_focus(
    const storage::Storage& storage, const ClaimScope& scope, int64_t focus_media_id,
    std::string_view owner, std::string_view config_digest, std::string_view stage,
    std::string_view kind, int64_t now_ms, int64_t lease_ms);

// Argument checks 1 to 4 above; the lease expiry on success.
Result<int64_t, JobLeaseError> check_claim_arguments(std::string_view owner,
                                                     std::string_view config_digest,
                                                     std::string_view stage, std::string_view kind,
                                                     int64_t now_ms, int64_t lease_ms);

// The candidate statement of `stage` (the audio order for "audio", the
// shorter order for every other stage). For plan checks.
const std::string& claim_candidate_sql(std::string_view stage);

// The job's (fencing_token, attempts), read on an open write connection
// right after a claim update (also by the stages that select their jobs
// themselves). A missing row is SQLite's no-row error.
Result<std::pair<int64_t, int64_t>, storage::StorageError> job_token_attempts(sqlite3* db,
                                                                              int64_t job_id);

// Marks a job whose stored path was refused: 'failed' with
// kInvalidPathErrorCode, next_attempt_ms = now_ms, lease cleared, fencing
// token plus 1, so that it no longer stalls its stage.
Result<void, storage::StorageError> fail_job_for_invalid_path(sqlite3* db, int64_t job_id,
                                                              int64_t now_ms);

// The lease update every claim uses: the job becomes 'running' under `owner`
// until `lease_until_ms`, fencing token and attempts plus 1, error_code
// cleared. The changed rows are not examined: the caller selected the row in
// the same transaction.
Result<void, storage::StorageError> take_job_lease(sqlite3* db, int64_t job_id,
                                                   std::string_view owner, int64_t lease_until_ms);

}  // namespace corvale::jobs
