// chunk_cut_point: where a 30-second window of 16 kHz mono samples should
// end. The quietest stretch between 23 and 29 s wins, preferring stretches
// near 26 s: each of the 601 candidates 368,000 + 160 k (k = 0..600) scores
// the mean square of the 4,800 samples centred on it; candidates within
// 1.25 × the quietest score (+ 1e-12) qualify (a NaN score never does); the
// qualifying candidate nearest 416,000 (the earlier on a tie) anchors a run
// of consecutive qualifying candidates, and the cut is the run's (lower)
// middle. Nothing qualifying gives 416,000. Samples after index 466,399
// never matter.
//
//   size_t cut = TRY(chunk_cut_point(window));   // a multiple of 160 in 368,000..464,000
#pragma once  // Map: docs/architecture.md#audio

#include <cstddef>
#include <span>

#include "audio/audio_error.h"
#include "base/result.h"

namespace corvale::audio {

constexpr size_t kCutWindowMinSamples = 466400;

// A list shorter than kCutWindowMinSamples is a caller's bug: it stops debug
// builds and is refused with AudioErrorKind::Invalid otherwise.
Result<size_t, AudioError> chunk_cut_point(std::span<const float> samples);

}  // namespace corvale::audio
