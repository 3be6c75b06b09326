// Signal measurements of one chunk of 16 kHz mono samples: the voice summary
// (`measure_acoustic_features`) and the stretches that hold any sound
// (`detect_activity_spans`). Both are pure functions of the samples.
//
// Settings: frames of 400 samples (25 ms) every 160 (10 ms); YIN pitch with
// threshold 0.12 over lags 26..227 (about 615 Hz down to 70 Hz); a Hann
// window and a 512-point transform for the spectral centroid (bins 1..256)
// and the tilt (bins 4..240, 125 Hz to 7.5 kHz, least squares of dB against
// octaves); silence below an RMS of 0.0001; a whisper is a chunk with an RMS
// in 0.0001..0.03 and under 20 % voiced frames. Samples are conditioned
// first: a value that is not finite counts as 0, the others are clamped to
// -1..1.
#pragma once  // Map: docs/architecture.md#audio

#include <span>
#include <vector>

#include "records/acoustic_features.h"
#include "records/chunk_result.h"

namespace corvale::audio {

// An empty list gives absent pitch, zeros and no whisper.
records::AcousticFeatures measure_acoustic_features(std::span<const float> samples);

// Blocks of 320 samples (20 ms, the last may be shorter) whose RMS on the raw
// samples is at least 0.0001; a block that starts at most 200 ms after the
// previous span's end extends it. Increasing, non-overlapping spans in ms.
std::vector<records::ActivitySpan> detect_activity_spans(std::span<const float> samples);

}  // namespace corvale::audio
