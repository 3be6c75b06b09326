/*
 * Builds the strings and JSON that identify a translation setup. The model revision feeds both the
 * stored rule and the digests, so a new prompt generation changes them all.
 */
#include "translation/stage/config_digest.h"

#include "base/hash.h"

namespace corvale::translation::stage {

std::string model_revision(std::string_view pack_revision) {
  std::string out(pack_revision);
  out += '+';
  out += kPromptGeneration;
  return out;
}

json::Value translation_config_json(bool active, std::string_view revision,
                                    const std::vector<std::string>& targets) {
  json::Value::Array list;
  if (active) list.assign(targets.begin(), targets.end());
  json::Value rule = json::Value::object();
  rule.set("revision", revision);
  rule.set("targets", std::move(list));
  return rule;
}

// For revision "r7+prompt2" and target "ko" the hashed text is "translate-v1:r7+prompt2:ko".
// Altering the prefix, the separators or their order gives every target a new digest.
std::string translation_config_digest(std::string_view revision, std::string_view target) {
  std::string text = "translate-v1:";
  text += revision;
  text += ':';
  text += target;
  return blake3_hex(text);
}

// Repeated targets are kept and get equal digests.
std::vector<TargetDigest> translation_target_digests(std::string_view revision,
                                                     const std::vector<std::string>& targets) {
  std::vector<TargetDigest> out;
  out.reserve(targets.size());
  for (const auto& target : targets) {
    out.push_back(TargetDigest{target, translation_config_digest(revision, target)});
  }
  return out;
}

}  // namespace corvale::translation::stage
