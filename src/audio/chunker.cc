#include "audio/chunker.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvale::audio {

namespace {

constexpr size_t kPrefixStart = 365600;  // first sample of any candidate's window
constexpr size_t kFirstCandidate = 368000;
constexpr size_t kStep = 160;
constexpr size_t kCandidates = 601;
constexpr size_t kTarget = 416000;
constexpr size_t kHalfWindowBefore = 4800;  // c - 363,200 - (c - 368,000)

}  // namespace

Result<size_t, AudioError> chunk_cut_point(std::span<const float> samples) {
  assert(samples.size() >= kCutWindowMinSamples);
  if (samples.size() < kCutWindowMinSamples) {
    return Err{AudioError::invalid("chunk window shorter than 466400 samples")};
  }
  const size_t count = kCutWindowMinSamples - kPrefixStart;
  std::vector<double> prefix(count + 1, 0.0);
  for (size_t i = 1; i <= count; ++i) {
    const double x = samples[kPrefixStart - 1 + i];
    prefix[i] = prefix[i - 1] + x * x;
  }

  std::vector<double> scores(kCandidates);
  double lowest = NAN;
  for (size_t k = 0; k < kCandidates; ++k) {
    const size_t s = k * kStep;
    const size_t e = std::min(count, s + kHalfWindowBefore);
    const double divisor = e == s ? 1.0 : static_cast<double>(e - s);
    scores[k] = (prefix[e] - prefix[s]) / divisor;
    if (!std::isnan(scores[k]) && (std::isnan(lowest) || scores[k] < lowest)) lowest = scores[k];
  }
  if (std::isnan(lowest)) return kTarget;
  const double limit = 1.25 * lowest + 1e-12;
  auto qualifies = [&](size_t k) { return scores[k] <= limit; };

  size_t anchor = kCandidates;
  size_t best_distance = SIZE_MAX;
  for (size_t k = 0; k < kCandidates; ++k) {
    if (!qualifies(k)) continue;
    const size_t c = kFirstCandidate + k * kStep;
    const size_t distance = c > kTarget ? c - kTarget : kTarget - c;
    if (distance < best_distance) {
      best_distance = distance;
      anchor = k;
    }
  }
  if (anchor == kCandidates) return kTarget;
  size_t left = anchor, right = anchor;
  while (left > 0 && qualifies(left - 1)) --left;
  while (right + 1 < kCandidates && qualifies(right + 1)) ++right;
  return kFirstCandidate + (left + right) / 2 * kStep;
}

}  // namespace corvale::audio
