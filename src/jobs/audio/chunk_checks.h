// The checks a recognised chunk must pass before anything of it is stored.
// Worker output is untrusted: every time, count and length that reaches the
// catalogue is bounded here. Each failure is InvalidValue with the quoted
// text.
//
// check_chunk_coordinates ("invalid chunk coordinates/budget"): the job's
// stage is "audio"; chunk 0 starts at 0; start < end and end - start <=
// 30,000 ms; a chunk that is not the last has end = owned end + 1,000 and
// owns at least 23,000 ms, the last one has owned end = end; owned end <=
// end; index, end and elapsed_ms fit a signed 64-bit integer; at most 200
// speech plus tail lines.
//
// check_acoustic_measurements ("invalid acoustic measurements"): energy,
// centroid and tilt finite; voicing ratio within 0..1 (NaN fails); the mean
// pitch absent or finite and above 0.
//
// check_speech_lines ("invalid absolute transcript"): each line within
// start..owned end, start < end, at most 16,384 bytes of text, confidence
// absent or at most 10,000.
//
// check_overlap_tail ("invalid overlap tail"): each line starts at or after
// the chunk's start and before its owned end, ends after the owned end and at
// or before the chunk's end, with the same text and confidence bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "jobs/lease/job_lease.h"
#include "records/chunk_result.h"

namespace corvale::jobs {

inline constexpr uint64_t kMaxChunkMs = 30'000;
inline constexpr uint64_t kChunkOverlapMs = 1'000;
inline constexpr uint64_t kMinOwnedMs = 23'000;
inline constexpr size_t kMaxChunkLines = 200;
inline constexpr size_t kMaxLineBytes = 16'384;
inline constexpr uint32_t kMaxConfidenceBp = 10'000;

inline constexpr std::string_view kInvalidCoordinates = "invalid chunk coordinates/budget";
inline constexpr std::string_view kInvalidAcoustic = "invalid acoustic measurements";
inline constexpr std::string_view kInvalidTranscript = "invalid absolute transcript";
inline constexpr std::string_view kInvalidTail = "invalid overlap tail";

Result<void, JobLeaseError> check_chunk_coordinates(const JobLease& job,
                                                    const records::ChunkResult& chunk);
Result<void, JobLeaseError> check_acoustic_measurements(const records::AcousticFeatures& a);
Result<void, JobLeaseError> check_speech_lines(const records::ChunkResult& chunk);
Result<void, JobLeaseError> check_overlap_tail(const records::ChunkResult& chunk);

// A chunk run's stage: `prefix` then the index with at least six digits
// ("asr/chunk-" and 3 give "asr/chunk-000003").
std::string chunk_stage(std::string_view prefix, uint64_t index);

}  // namespace corvale::jobs
