// Questions the media supervisor and the translation stage ask about the
// subtitle queue while they run a job. Each is one statement on a read
// connection leased under the label "corvale::jobs::media::<name>", run as a
// blocking task; the connection goes back to the pool before the answer
// returns. Every storage failure (lease, SQLite, blocking task) is
// JobLeaseError Storage. Nothing is validated: a digest of the wrong form
// simply matches no job.
//
// A job "waiting" below is queued and due (next_attempt_ms <= now_ms) for
// the current revision of a present file, of the stage and exact config
// digest given, and not on `file_id` (the caller's own job's file). Running
// jobs, jobs due later and jobs of older revisions never count.
//
//   focus_waiting          a waiting job of the focus media item
//   fast_waiting           a waiting job of media in focus (focus_clause)
//   media_of               the media id of a file (any state), none without a row
//   request_of             the file's media's SubtitleRequest; all false without a row
//   subtitle_audio_pending subtitles are not paused and some audio job of the
//                          digest is queued (due or not) or running for the
//                          current revision of a present file of wanted media
//
//   if (TRY(request_of(storage, lease.file_id)).active) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "storage/storage.h"

namespace corvale::jobs {

// The subtitle request of a file's media item. `active` and `paused` are
// never both true; `wanted` is true exactly when one of them is; `in_focus`
// implies `wanted`. All false stands both for unwanted media and for a file
// id without a row.
struct SubtitleRequest {
  bool active = false;    // wanted and subtitles are not paused
  bool paused = false;    // wanted and subtitles are paused
  bool wanted = false;    // subtitle_wanted > 0
  bool in_focus = false;  // focus_clause holds
  friend bool operator==(const SubtitleRequest&, const SubtitleRequest&) = default;
};

Result<bool, JobLeaseError> focus_waiting(const storage::Storage& storage, std::string_view stage,
                                          std::string_view config_digest, int64_t focus_media_id,
                                          int64_t file_id, int64_t now_ms);

Result<bool, JobLeaseError> fast_waiting(const storage::Storage& storage, std::string_view stage,
                                         std::string_view config_digest, int64_t file_id,
                                         int64_t now_ms);

Result<std::optional<int64_t>, JobLeaseError> media_of(const storage::Storage& storage,
                                                       int64_t file_id);

Result<SubtitleRequest, JobLeaseError> request_of(const storage::Storage& storage, int64_t file_id);

Result<bool, JobLeaseError> subtitle_audio_pending(const storage::Storage& storage,
                                                   std::string_view config_digest);

}  // namespace corvale::jobs
