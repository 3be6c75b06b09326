#include "jobs/audio/chunk_checks.h"

#include <cmath>
#include <limits>

#include "jobs/stage/stage_names.h"

namespace corvale::jobs {

namespace {

constexpr uint64_t kI64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

bool line_text_and_confidence_ok(const records::TranscriptSegment& s) {
  return s.text.size() <= kMaxLineBytes &&
         (!s.confidence_bp || *s.confidence_bp <= kMaxConfidenceBp);
}

Result<void, JobLeaseError> refuse(std::string_view text) {
  return Err{invalid_value(std::string(text))};
}

}  // namespace

Result<void, JobLeaseError> check_chunk_coordinates(const JobLease& job,
                                                    const records::ChunkResult& c) {
  const bool ok = job.stage == kAudioStage && (c.index != 0 || c.start_ms == 0) &&
                  c.start_ms < c.end_ms && c.end_ms - c.start_ms <= kMaxChunkMs &&
                  (c.is_last ? c.owned_end_ms == c.end_ms
                             : c.end_ms == c.owned_end_ms + kChunkOverlapMs &&
                                   c.owned_end_ms >= c.start_ms + kMinOwnedMs) &&
                  c.owned_end_ms <= c.end_ms && c.index <= kI64Max && c.end_ms <= kI64Max &&
                  c.elapsed_ms <= kI64Max &&
                  c.speech.size() + c.overlap_tail.size() <= kMaxChunkLines;
  if (!ok) return refuse(kInvalidCoordinates);
  return {};
}

Result<void, JobLeaseError> check_acoustic_measurements(const records::AcousticFeatures& a) {
  const bool ok = std::isfinite(a.rms_energy) && std::isfinite(a.spectral_centroid_hz) &&
                  std::isfinite(a.spectral_tilt_db_per_octave) && a.voicing_ratio >= 0.0f &&
                  a.voicing_ratio <= 1.0f &&
                  (!a.mean_pitch_hz || (std::isfinite(*a.mean_pitch_hz) && *a.mean_pitch_hz > 0));
  if (!ok) return refuse(kInvalidAcoustic);
  return {};
}

Result<void, JobLeaseError> check_speech_lines(const records::ChunkResult& c) {
  for (const records::TranscriptSegment& s : c.speech) {
    if (s.start_ms < c.start_ms || s.start_ms >= s.end_ms || s.end_ms > c.owned_end_ms ||
        !line_text_and_confidence_ok(s))
      return refuse(kInvalidTranscript);
  }
  return {};
}

Result<void, JobLeaseError> check_overlap_tail(const records::ChunkResult& c) {
  for (const records::TranscriptSegment& s : c.overlap_tail) {
    if (s.start_ms < c.start_ms || s.start_ms >= c.owned_end_ms || c.owned_end_ms >= s.end_ms ||
        s.end_ms > c.end_ms || !line_text_and_confidence_ok(s))
      return refuse(kInvalidTail);
  }
  return {};
}

std::string chunk_stage(std::string_view prefix, uint64_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return std::string(prefix) + digits;
}

}  // namespace corvale::jobs
