// The identity of the built-in signal-processing engine that measures a
// chunk's pitch, energy and spectrum. Its runs sit beside the speech runs of
// the same chunk, under the worker's config digest. A processor row never
// changes under its id, so every field here is fixed for good; changing any
// of them needs a new engine tag.
#pragma once

#include <string_view>

#include "records/processor_info.h"

namespace corvale::jobs {

inline constexpr std::string_view kAcousticEngineTag = "native-dsp";
inline constexpr std::string_view kAcousticProvider = "cpu";
inline constexpr std::string_view kAcousticManifest =
    R"({"sample_rate":16000,"window_ms":25,"hop_ms":10,"pitch":"YIN","spectrum":"Hann FFT512",)"
    R"("whisper_rms":0.03,"silence_rms":0.0001,"confidence":"signal-quality-heuristic"})";

// id "native-dsp:" + the worker's config digest, engine "native", model
// "yin-rms-fft" revision "dsp-v1", no artifact, licence "LicenseRef-Project",
// provider "cpu", the manifest above; config digest and precision are the
// worker's.
records::ProcessorInfo acoustic_processor(const records::ProcessorInfo& worker);

}  // namespace corvale::jobs
