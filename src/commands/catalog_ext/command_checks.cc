#include "commands/catalog_ext/command_checks.h"

#include <vector>

#include "catalog_ext/name_lookups.h"
#include "scan/walk_rules.h"

namespace corvale::commands {

bool is_reserved_setting_key(std::string_view key) {
  return key.starts_with("subtitles.") || key == "translation.ready_rule";
}

Result<std::string, CatalogExtError> checked_exclude_pattern(std::string_view pattern) {
  // The same trimming as every name the catalogue stores.
  const std::string_view trimmed = catalog_ext::trim_name(pattern);
  if (trimmed.empty() || trimmed.size() > kMaxExcludePatternBytes)
    return Err{CatalogExtError{CatalogExtFault::InvalidPattern}};
  std::string text(trimmed);
  // Compiled exactly as a scan compiles it, so every stored pattern also
  // compiles when a scan starts; the compiled form is not kept.
  auto compiled = scan::compile_exclude_patterns(std::vector<std::string>{text});
  if (!compiled) return Err{CatalogExtError{CatalogExtMessage{std::move(compiled).error()}}};
  return text;
}

bool valid_play_start(int64_t media_id) { return media_id >= 1; }

bool valid_play_progress(int64_t media_id, int64_t played_delta_ms,
                         std::optional<int64_t> resume_ms) {
  return media_id >= 1 && played_delta_ms >= 0 && played_delta_ms <= kMaxPlayedDeltaMs &&
         (!resume_ms || *resume_ms >= 0);
}

bool valid_subtitle_offset(int64_t media_id, int64_t offset_ms) {
  return media_id >= 1 && offset_ms >= -kMaxSubtitleOffsetMs && offset_ms <= kMaxSubtitleOffsetMs;
}

}  // namespace corvale::commands
