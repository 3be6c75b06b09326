/*
 * Decides whether a worker's tags may be stored and turns them into the JSON text the commit
 * takes. The checks stop at the first failure, and the text is built only after all have passed,
 * so a caller never gets partial output.
 */
#include "worker/supervisor/vision_result.h"

#include <limits>

#include "jobs/vision/vision_enqueue.h"
#include "json/json.h"
#include "records/tagger_checks.h"

namespace corvale::worker {
namespace {

// Counts the bytes that do not continue a character: in C3 A9 the first counts and the second,
// 10xxxxxx in binary, does not, giving 1. Malformed text is not detected.
size_t utf8_characters(std::string_view text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool identity_well_formed(const records::ProcessorInfo& p) {
  const size_t id_chars = utf8_characters(p.id);
  return id_chars >= 1 && id_chars <= 256 && (p.engine == "native" || p.engine == "onnx") &&
         !p.model_name.empty() && !p.model_revision.empty() && !p.license_spdx.empty() &&
         !p.provider.empty() && !p.precision.empty();
}

}  // namespace

Result<std::string, jobs::JobLeaseError> check_vision_result(
    const jobs::JobLease& job, const records::ProcessorInfo& identity,
    const std::vector<records::TagScore>& tags, uint64_t elapsed_ms, int64_t receipt_ms) {
  if (auto checked = records::check_result_tags(tags); !checked.ok())
    return Err{jobs::invalid_value(records::to_string(checked.error()))};
  // The limit is compared as unsigned, so a huge elapsed_ms cannot wrap to a negative number and
  // pass.
  if (job.stage != jobs::kVisionStage || identity.config_digest != job.config_digest ||
      receipt_ms < 0 || elapsed_ms > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return Err{jobs::invalid_value(std::string(kVisionResultMismatch))};
  if (!identity_well_formed(identity))
    return Err{jobs::invalid_value(std::string(kInvalidProcessorIdentity))};
  if (auto manifest = records::check_manifest_json(identity.manifest_json); !manifest.ok())
    return Err{jobs::invalid_value(std::move(manifest).error().message)};
  json::Writer w;
  w.begin_array();
  // A single tag cat with score 9500 becomes [["cat",9500]].
  for (const auto& [name, score] : tags) {
    w.begin_array();
    w.write_string(name);
    w.write_u64(score);
    w.end_array();
  }
  w.end_array();
  return w.take();
}

}  // namespace corvale::worker
