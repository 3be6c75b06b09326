#include "records/tagger_checks.h"

#include <string_view>
#include <unordered_set>

#include "base/hash.h"
#include "base/utf8.h"

namespace corvale::records {
namespace {

Err<InferenceError> invalid(std::string_view text) {
  return Err{InferenceError{InferenceErrorKind::InvalidModelConfiguration, std::string(text)}};
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

}  // namespace

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool is_valid_tag_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxTagNameBytes) return false;
  for (size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const size_t n = utf8_sequence(name, i, &cp);
    if (n == 0 || is_control(cp)) return false;
    i += n;
  }
  return true;
}

Result<void, InferenceError> check_thresholds(const Thresholds& thresholds) {
  if (thresholds.default_bp > kMaxBasisPoints) return invalid(kBadThreshold);
  for (const auto& [category, bp] : thresholds.by_category)
    if (bp > kMaxBasisPoints) return invalid(kBadThreshold);
  for (const auto& [tag, bp] : thresholds.by_tag)
    if (bp > kMaxBasisPoints) return invalid(kBadThreshold);
  return {};
}

Result<void, InferenceError> check_result_tags(std::span<const ResultTag> tags) {
  if (tags.size() > kMaxResultTags) return invalid(kTooManyResultTags);
  std::unordered_set<std::string_view> seen;
  seen.reserve(tags.size());
  for (const auto& [name, bp] : tags) {
    if (!is_valid_tag_name(name) || bp > kMaxBasisPoints || !seen.insert(name).second)
      return invalid(kBadResultTag);
  }
  return {};
}

Result<void, InferenceError> check_model_manifest(const TaggerConfig& config) {
  if (const auto* dummy = std::get_if<DummyConfig>(&config)) {
    if (dummy->delay_ms > kMaxDummyDelayMs) return invalid(kTestDelayTooLong);
    return check_result_tags(dummy->tags);
  }
  const auto& model = std::get<ModelConfig>(config);
  if (!is_sha256_hex(model.model_sha256) || !is_sha256_hex(model.tags_sha256))
    return invalid(kBadSha256Field);
  if (model.model_revision.empty() || model.license_spdx.empty())
    return invalid(kMissingProvenance);
  return check_thresholds(model.thresholds);
}

Result<std::string, Error> vision_config_digest(const TaggerConfig& config) {
  std::string text = "[";
  TRY(write_tagger_config(config, text));
  text.push_back(',');
  json::append_escaped(text, kVisionRecipe);
  text.push_back(']');
  return blake3_hex(text);
}

}  // namespace corvale::records
