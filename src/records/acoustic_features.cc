#include "records/acoustic_features.h"

#include <cmath>

namespace corvale::records {

std::string write_acoustic_features(const AcousticFeatures& a) { return json::to_json(a); }

Result<void, Error> check_acoustic_finite(const AcousticFeatures& a) {
  const std::pair<const char*, float> values[] = {
      {"rms_energy", a.rms_energy},
      {"spectral_centroid_hz", a.spectral_centroid_hz},
      {"spectral_tilt_db_per_octave", a.spectral_tilt_db_per_octave},
      {"voicing_ratio", a.voicing_ratio},
  };
  for (const auto& [name, v] : values) {
    if (!std::isfinite(v))
      return Err{Error{std::string("acoustic feature `") + name + "` is not finite"}};
  }
  return {};
}

}  // namespace corvale::records
