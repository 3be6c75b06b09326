// The commit of one recognised audio chunk of a held `audio` job.
//
// commit_chunk first does everything that needs no lock, writing nothing:
// the processor identity (check_processor_identity), the checks of
// chunk_checks.h, the split of long lines, a read of the neighbourhood (the
// previous chunk's overlap tail and the speech of the three chunks before),
// the repeat and junk filters (skipped for a processor whose id begins
// "sidecar:", i.e. cues of a user's subtitle file), the stored JSON texts,
// the transcript keywords and each line's span detail. Then one write
// transaction (kLongWriteBudget, 500 ms):
//   - the lease guard (lease_still_held) at now_ms;
//   - the receipts so far must number exactly `index`, none flagged last;
//   - chunk 0 hides the chunk runs of other config digests of the same file
//     revision; a later chunk must start at the previous one's owned end;
//   - a child job (stage `audio.chunk`, done, attempts 1, the parent's
//     token) keyed "audio:<job>:<digest>:chunk:<index>";
//   - the runs "asr/chunk-NNNNNN" (the worker's processor) and
//     "acoustic/chunk-NNNNNN" (acoustic_processor.h);
//   - one speech span per kept line (a line the previous tail fully holds is
//     skipped, its ordinal left unused) with its keywords as `transcript`
//     tags and suggested evidence; one acoustic span (confidence 9000 from
//     10 frames, else 4000);
//   - the receipt (with the unfiltered overlap tail) and the parent's
//     progress_done = index + 1.
// Every failure leaves the catalogue as it was. Errors: InvalidValue for a
// refused chunk; Storage "invalid storage configuration: " + one of the
// k...Chunk texts below for an ordering conflict; CasMismatch for a lost
// lease; Storage for the rest.
//
// The call waits for a catalogue read and for the writer: call it from a
// runner's thread, never from a task of the blocking pool.
//
//   auto done = commit_chunk(storage, lease, processor, unix_time_ms(), std::move(chunk), rules);
//   if (!done.ok() && done.error().is<JobLeaseError::CasMismatch>()) drop the job;
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "jobs/audio/transcript_rules.h"
#include "jobs/lease/job_lease.h"
#include "records/chunk_result.h"
#include "records/processor_info.h"
#include "storage/storage.h"

namespace corvale::jobs {

inline constexpr std::string_view kChunkNotNext = "chunk is not next uncommitted index";
inline constexpr std::string_view kChunkAfterEof = "chunk after EOF";
inline constexpr std::string_view kChunkNotContinuous =
    "chunk does not start where the previous one ended";
// Processors whose id begins with this deliver cues of a subtitle file.
inline constexpr std::string_view kSidecarProcessorPrefix = "sidecar:";

Result<void, JobLeaseError> commit_chunk(const storage::Storage& storage, const JobLease& job,
                                         const records::ProcessorInfo& processor, int64_t now_ms,
                                         records::ChunkResult chunk, const TranscriptRules& rules);

}  // namespace corvale::jobs
