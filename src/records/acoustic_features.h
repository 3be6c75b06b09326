// AcousticFeatures: the voice measurements of a chunk's own part (pitch,
// energy, spectral centroid and tilt, voicing), stored as the detail of the
// chunk's acoustic span.
//
// JSON form: an object with the eight keys in declaration order; floats in the
// shortest text that reads back as the same 32-bit value, null when not
// finite; `mean_pitch_hz` null also when absent. Reading takes the object
// (keys in any order, unknown keys skipped, a repeated key refused, all but
// `mean_pitch_hz` required) or an array of all eight values; a plain float may
// not be null, and a number beyond the 32-bit range reads as infinity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "json/json.h"

namespace corvale::records {

struct AcousticFeatures {
  std::optional<float> mean_pitch_hz;  // hertz; absent when too few frames are voiced
  float rms_energy = 0;
  float spectral_centroid_hz = 0;
  float spectral_tilt_db_per_octave = 0;
  float voicing_ratio = 0;  // voiced_frames / total_frames
  bool is_whisper = false;
  uint32_t voiced_frames = 0;
  uint32_t total_frames = 0;
  friend bool operator==(const AcousticFeatures&, const AcousticFeatures&) = default;
};
CORVALE_JSON_RECORD(AcousticFeatures, "AcousticFeatures", CORVALE_FIELD(mean_pitch_hz),
                    CORVALE_FIELD(rms_energy), CORVALE_FIELD(spectral_centroid_hz),
                    CORVALE_FIELD(spectral_tilt_db_per_octave), CORVALE_FIELD(voicing_ratio),
                    CORVALE_FIELD(is_whisper), CORVALE_FIELD(voiced_frames),
                    CORVALE_FIELD(total_frames));

// The JSON object as a new text.
std::string write_acoustic_features(const AcousticFeatures& a);

// Succeeds when the four plain floats are finite. A value that is not finite
// is written as null, which no reader accepts for these members, so a reply
// carrying one could not be read: the media worker checks before it sends.
// Fails with "acoustic feature `<name>` is not finite".
Result<void, Error> check_acoustic_finite(const AcousticFeatures& a);

}  // namespace corvale::records
