#include "records/processor_info.h"

namespace corvale::records {

Result<void, Error> check_processor_identity(std::string_view expected_digest,
                                             const ProcessorInfo& p) {
  const bool accepted = p.config_digest == expected_digest && !p.id.empty() && p.id.size() <= 256 &&
                        !p.model_name.empty() && !p.model_revision.empty() &&
                        !p.license_spdx.empty() && !p.provider.empty() &&
                        (p.engine == "whisper" || p.engine == "native" || p.engine == "onnx");
  if (!accepted) return Err{Error{std::string(kProcessorMismatch)}};
  return check_manifest_json(p.manifest_json);
}

Result<void, Error> check_manifest_json(std::string_view manifest_json) {
  // One well-formed JSON value and nothing after it; a repeated key inside
  // the manifest is not this check's concern.
  json::Reader r(manifest_json);
  auto skipped = r.skip_value();
  if (skipped.ok()) skipped = r.finish();
  if (!skipped.ok()) return Err{Error{skipped.error().to_string()}};
  return {};
}

}  // namespace corvale::records
