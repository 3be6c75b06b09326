// The two ends of an audio job's chunk stream.
//
// committed_chunks tells how many chunks of a parent job are committed (its
// receipts, a gap-free prefix from index 0) and the highest index; the media
// supervisor resumes the stream after them. A set of receipts that is not
// 0..count-1 is "invalid or incomplete database schema: noncontiguous audio
// receipts".
//
// committed_sidecar_chunks counts the receipts whose speech run is a
// subtitle file's, so a caller can tell a sidecar's chunks from a worker's.
//
// finish_audio_job closes the job at the end of the stream, in one write
// transaction (kLongWriteBudget): the job is marked done under the lease
// (complete_held_job), its input must still be current (job_input_current),
// the receipts must number exactly `chunks` and -- when there are any --
// include the one flagged last, else "invalid storage configuration: audio
// EOF before all chunks committed" and nothing changes; then progress_done =
// progress_total = the receipt count. Refused before the transaction: a
// lease of another stage than "audio" or chunks < 0 (InvalidValue "invalid
// EOF"); now_ms < 0 (Storage "invalid storage configuration: nonnegative
// clock required"). A lost lease is CasMismatch.
//
// Both wait for the catalogue: call them from a runner's thread, never from
// a task of the blocking pool.
//
//   auto done = TRY(committed_chunks(storage, lease.job_id));  // resume at done.count
//   auto closed = finish_audio_job(storage, lease, eof_chunks, unix_time_ms());
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::jobs {

inline constexpr std::string_view kNoncontiguousReceipts = "noncontiguous audio receipts";
inline constexpr std::string_view kInvalidEof = "invalid EOF";
inline constexpr std::string_view kNegativeClock = "nonnegative clock required";
inline constexpr std::string_view kEofBeforeAllChunks = "audio EOF before all chunks committed";

struct CommittedChunks {
  int64_t count = 0;
  std::optional<int64_t> highest_index;  // count - 1; absent when count is 0
  friend bool operator==(const CommittedChunks&, const CommittedChunks&) = default;
};

Result<CommittedChunks, storage::StorageError> committed_chunks(const storage::Storage& storage,
                                                                int64_t parent_job_id);

// How many of the parent job's committed chunks came from a user's subtitle
// file (their speech run's processor id begins "sidecar:").
Result<int64_t, storage::StorageError> committed_sidecar_chunks(const storage::Storage& storage,
                                                                int64_t parent_job_id);

Result<void, JobLeaseError> finish_audio_job(const storage::Storage& storage, const JobLease& job,
                                             int64_t chunks, int64_t now_ms);

}  // namespace corvale::jobs
