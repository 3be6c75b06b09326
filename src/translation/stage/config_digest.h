// The identity of translation work: the model revision (the pack revision and
// the prompt generation), the ready rule stored as "translation.ready_rule",
// and the per-target configuration digest written into every translate job.
// A change of any of them keys new jobs, so old and new results never mix.
//
//   std::string rev = model_revision(pack.spec.revision);      // "<pack>+prompt2"
//   json::Value rule = translation_config_json(active, rev, {"ko", "en"});
//   auto digests = translation_target_digests(rev, targets);   // [(target, digest)]
#pragma once  // Map: docs/architecture.md#translation

#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace corvale::translation::stage {

// The prompt generation joined to the pack revision.
inline constexpr std::string_view kPromptGeneration = "prompt2";

// One target language with its configuration digest.
struct TargetDigest {
  std::string target;
  std::string digest;
  friend bool operator==(const TargetDigest&, const TargetDigest&) = default;
};

// pack_revision + "+" + "prompt2".
std::string model_revision(std::string_view pack_revision);

// {"revision":<revision>,"targets":[...]} with the targets in the given order,
// or an empty array when translation is not active.
json::Value translation_config_json(bool active, std::string_view revision,
                                    const std::vector<std::string>& targets);

// 64 lower-case hex digits of BLAKE3 over "translate-v1:" + revision + ":" +
// target; the revision is hashed as it stands (a colon in it is not escaped).
std::string translation_config_digest(std::string_view revision, std::string_view target);

// One (target, digest) pair per target, in the targets' order.
std::vector<TargetDigest> translation_target_digests(std::string_view revision,
                                                     const std::vector<std::string>& targets);

}  // namespace corvale::translation::stage
