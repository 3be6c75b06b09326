// The translate-job claim: the one way a translate job goes from waiting to
// running. Inside one write transaction it picks the next ready job in
// subtitle queue order and leases it to the caller with a new fencing token.
//
// Order: the focus media item, then the rest of its work from the focus
// track on (then its earlier tracks, tracks without a number last), then the
// other media of the focus set, then single requests by request time, then
// bulk requests by work (highest work id first); ties by priority (high
// first) and job id.
//
// A job is ready when it is queued and due (next_attempt_ms <= now) or
// running with a lease that has run out (lease_until_ms <= now, a takeover);
// only jobs of the model revision and a target of the request, on a present
// file at the job's input revision, are considered. Nothing is claimed while
// "subtitles.paused" holds 1 or true. The job is picked by walking the
// queue's media in order (translate_pick.h), so a claim costs about the same
// however many jobs wait.
//
//   auto claim = storage::write_transaction(storage, [request](sqlite3* db) {
//     return claim_translate_job(db, request);
//   });
//   std::optional<ClaimedTranslateJob> job = TRY(std::move(claim).wait());
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/stage/stage_names.h"
#include "storage/storage_error.h"

namespace corvale::translation::stage {

// The lease length of a translate job.
inline constexpr int64_t kTranslateLeaseMs = 60'000;

struct TranslateClaimRequest {
  std::optional<int64_t> media_id;  // only this media item's files when set
  std::string model_revision;
  std::string targets_json;  // JSON array text of the active targets
  std::string lease_owner;
  int64_t now_ms = 0;
  int64_t focus_media_id = 0;  // 0: no focus
  int64_t lease_until_ms = 0;  // now_ms + kTranslateLeaseMs
  bool allow_any = true;       // any ready job
  bool allow_wanted = true;    // jobs of wanted media
};

struct ClaimedTranslateJob {
  std::string stage{jobs::kTranslateStage};
  std::string lease_owner;
  int64_t job_id = 0;
  int64_t fencing_token = 0;  // as stored after the claim
  int64_t lease_until_ms = 0;
  int64_t attempts = 0;  // as stored after the claim
  int64_t file_id = 0;
  int64_t input_revision = 0;
  int64_t byte_size = 0;
  int64_t mtime_ns = 0;
  std::string path;  // the root's path joined with the file's relative path
  std::string target;
  std::string config_digest;
  std::string model_revision;
  int64_t media_id = 0;
  bool wanted = false;
  friend bool operator==(const ClaimedTranslateJob&, const ClaimedTranslateJob&) = default;
};

// The job lease the catalogue's guards test, for the commits.
jobs::JobLease lease_of(const ClaimedTranslateJob& job);

// The ORDER BY list of the subtitle queue (14 keys, no "ORDER BY"), for a
// statement that joins its media item as `m` and the focus media item as
// `fm` (LEFT JOIN on the focus parameter). `focus_param` names the SQL
// parameter holding the focus media id and must be "?" followed by 1 to 3
// digits; anything else gives none.
std::optional<std::string> subtitle_queue_order(std::string_view focus_param);

// The single statement over every ready job (defined with the pick,
// translate_pick.h), for plan checks: ?1 now, ?2 model revision, ?3
// targets, ?4/?5 the key range, ?6 focus media id, ?7 media id or NULL, ?8
// allow_any, ?9 allow_wanted.
const std::string& translate_claim_sql();

// The claim, as a closure body for write_transaction (50 ms). No job when
// paused or when nothing is ready. A path blob that cannot be decoded fails
// with "invalid storage configuration: invalid scan configuration: ..." and
// nothing is changed. No attempt limit is applied here.
Result<std::optional<ClaimedTranslateJob>, storage::StorageError> claim_translate_job(
    sqlite3* db, const TranslateClaimRequest& request);

}  // namespace corvale::translation::stage
