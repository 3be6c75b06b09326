/*
 * Builds the acoustic engine's processor record from the worker's, taking over only config digest
 * and precision. The digest is also part of the id: "ab12" gives "native-dsp:ab12".
 */
#include "jobs/audio/acoustic_processor.h"

#include <string>

namespace corvale::jobs {

records::ProcessorInfo acoustic_processor(const records::ProcessorInfo& worker) {
  return records::ProcessorInfo{
      .id = std::string(kAcousticEngineTag) + ":" + worker.config_digest,
      .engine = "native",
      .model_name = "yin-rms-fft",
      .model_revision = "dsp-v1",
      .artifact_sha256 = std::nullopt,
      .license_spdx = "LicenseRef-Project",
      .config_digest = worker.config_digest,
      .provider = std::string(kAcousticProvider),
      .precision = worker.precision,
      .manifest_json = std::string(kAcousticManifest),
  };
}

}  // namespace corvale::jobs
