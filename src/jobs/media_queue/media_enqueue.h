// Enqueueing of the media stages: one job per file, file revision and config
// digest for stage "audio" (speech recognition of audio and video files whose
// subtitles are wanted) and stage "ocr" (text recognition of cover images of
// works without a confirmed product code). A call can be repeated at any
// time: existing keys are skipped, a new revision or a new digest gets a new
// job, and every call writes a bounded number of rows; callers call again for
// the rest.
//
// enqueue_media_jobs checks its arguments before anything reaches the writer
// (each failure is InvalidValue, nothing is written or woken):
//   1. stage "audio" or "ocr", exact bytes              "invalid media stage"
//   2. a config digest of exactly 64 bytes (any bytes)  "invalid config digest"
// Then, in one write transaction with the 50 ms budget:
//   - audio only, the bulk extension: while a library-wide request is in
//     force, at most 500 never-requested audio or video media join it
//     (`bulk_marked`);
//   - audio only, sync_audio_wanted (`synced`); ocr only, sync_ocr_needed
//     (`synced`);
//   - the insert of at most 256 new keys "<stage>:<file id>:<revision>:
//     <digest>", payload {"config_digest":"<digest>"}, in the subtitle queue
//     order for audio (focus media first, the rest of its work from the focus
//     track on, ...) and focus id, focus_clause, subtitle_wanted for ocr; the
//     file id breaks ties, so job ids follow the user's focus (`inserted`).
// That is the first form. Once it has run past its budget, the audio stage
// runs windowed (audio_windows.h), each pass in two write transactions:
//   - the bulk extension alone (past its budget, it is left to the next
//     pass and counts 0);
//   - the sync over the job ids of its window; the insert of the focus
//     media's whole work (focus id, then its work's media), index-driven, so
//     the user's current work never waits for its window; and the insert
//     over the media ids of its window, in the same order. Explicit requests
//     outside the focus work get their jobs when their window comes round.
// After a successful audio call with any count above 0 it wakes the media
// signal, then the translation signal. The ocr stage wakes nothing.
//
// It waits for the writer: call it from a runner's thread or a blocking task.
//
//   auto counts = enqueue_media_jobs(storage, "audio", digest);
//   if (!counts.ok()) log(to_string(counts.error()));
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "jobs/media_queue/audio_windows.h"
#include "jobs/media_queue/media_wakes.h"
#include "storage/storage.h"

struct sqlite3;

namespace corvale::jobs {

struct MediaEnqueueCounts {
  uint64_t bulk_marked = 0;  // media rows the bulk extension changed (0 for ocr)
  uint64_t synced = 0;       // the value of sync_audio_wanted or sync_ocr_needed
  uint64_t inserted = 0;     // job rows inserted
  friend bool operator==(const MediaEnqueueCounts&, const MediaEnqueueCounts&) = default;
};

// 1 when the media of the job row `j`'s file is wanted, 0 when it is not,
// NULL when the job has no file row or media row.
inline constexpr std::string_view media_wanted_clause =
    "(SELECT m.subtitle_wanted>0 FROM file_entry f JOIN media_item m ON m.id=f.media_id WHERE "
    "f.id=j.file_id)";

// The configuration digest of the audio stage while no speech recogniser is
// configured: its jobs are served from the subtitle files beside the tracks
// alone, and a track without one is set aside with kSpeechModelMissing until
// a recogniser brings a digest of its own.
inline constexpr std::string_view kSidecarOnlyDigest =
    "344601f9f6e18fca86bc374d089f4d30dc78491687d71a616c79fa743e94469a";
inline constexpr std::string_view kSpeechModelMissing = "speech_model_missing";

// The error code of an OCR job whose image no longer needs reading.
inline constexpr std::string_view kOcrNotNeeded = "not_needed";

// Rows one sync statement changes at most.
inline constexpr uint64_t kSyncBatch = 256;

// With the process-wide focus media id (read once; below 0 counts as none)
// and the process-wide wake signals.
Result<MediaEnqueueCounts, JobLeaseError> enqueue_media_jobs(const storage::Storage& storage,
                                                             std::string_view stage,
                                                             std::string_view config_digest);

// With the process-wide focus media id and wake signals and the windows
// given (the ocr stage does not use them).
Result<MediaEnqueueCounts, JobLeaseError> enqueue_media_jobs(const storage::Storage& storage,
                                                             std::string_view stage,
                                                             std::string_view config_digest,
                                                             AudioQueueWindows& windows);

// With the focus media id and the wakes given, and the process-wide windows.
Result<MediaEnqueueCounts, JobLeaseError> enqueue_media_jobs_with(const storage::Storage& storage,
                                                                  std::string_view stage,
                                                                  std::string_view config_digest,
                                                                  int64_t focus_media_id,
                                                                  const MediaWakes& wakes);

// With the focus media id, the wakes and the windows given.
Result<MediaEnqueueCounts, JobLeaseError> enqueue_media_jobs_with(const storage::Storage& storage,
                                                                  std::string_view stage,
                                                                  std::string_view config_digest,
                                                                  int64_t focus_media_id,
                                                                  const MediaWakes& wakes,
                                                                  AudioQueueWindows& windows);

// The insert statement of the audio stage (true) or the OCR stage, for the
// test of its plan.
std::string_view media_enqueue_insert_sql(bool audio);

// The windowed statements of the audio stage, for the tests of their plans:
// the insert over a media id range (?5..?6), the focus work's insert, and
// the sync's cancel (true) or requeue over a job id range (?1..?2).
std::string_view media_enqueue_window_insert_sql();
std::string_view media_enqueue_focus_insert_sql();
std::string_view audio_sync_window_sql(bool cancel);

// The wanted-audio sync, on a connection inside a write transaction: at most
// 256 queued audio jobs of media no longer wanted become cancelled with
// error_code 'not_wanted', then at most 256 such cancelled jobs of media
// wanted again become queued with no error code. Jobs in any other state,
// cancelled jobs with another code and jobs without a file or media row are
// never touched. The result is the larger of the two change counts.
Result<uint64_t, storage::StorageError> sync_audio_wanted(sqlite3* db);

// The same over the audio jobs with ids in [lo, hi] alone, read through
// the job ids rather than the stage and state index.
Result<uint64_t, storage::StorageError> sync_audio_wanted_between(sqlite3* db, int64_t lo,
                                                                  int64_t hi);

// The OCR sync, on a connection inside a write transaction: at most 256
// queued OCR jobs whose image the claim no longer takes (not a cover any
// more, or its work's code confirmed with a real title) become cancelled
// with error_code kOcrNotNeeded, then at most 256 such cancelled jobs whose
// image is an unread cover again, its file at the job's revision, become
// queued with no error code. The result is the larger of the two counts.
Result<uint64_t, storage::StorageError> sync_ocr_needed(sqlite3* db);

}  // namespace corvale::jobs
