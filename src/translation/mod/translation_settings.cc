#include "translation/mod/translation_settings.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "storage/query_helpers.h"

namespace corvale::translation {

namespace {

constexpr std::array<std::string_view, 4> kTargets = {"ko", "en", "zh", "zh-hant"};

}  // namespace

bool is_translation_target(const std::string& code) {
  return std::ranges::find(kTargets, std::string_view(code)) != kTargets.end();
}

std::vector<std::string> normalize_translation_targets(std::vector<std::string> targets) {
  std::vector<std::string> kept;
  for (std::string& code : targets) {
    if (!is_translation_target(code) || std::ranges::find(kept, code) != kept.end()) continue;
    kept.push_back(std::move(code));
  }
  return kept;
}

TranslationSettings load_translation_settings(sqlite3* db) {
  TranslationSettings settings;
  settings.enabled = storage::read_bool_setting(db, "translation.enabled", true);
  if (auto stored =
          storage::read_json_setting<std::vector<std::string>>(db, "translation.targets")) {
    settings.targets = normalize_translation_targets(std::move(*stored));
  }
  if (settings.targets.empty()) settings.targets = {"ko"};
  return settings;
}

}  // namespace corvale::translation
