// The argument checks of the catalogue extension commands, made before any
// catalogue work.
//
//   if (is_reserved_setting_key(key)) ... INVALID_SETTING
//   auto pattern = checked_exclude_pattern("  (?i)sample  ");   // "(?i)sample"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/catalog_ext/catalog_ext_errors.h"

namespace corvale::commands {

// Longest stored exclude pattern, in UTF-8 bytes after trimming.
inline constexpr size_t kMaxExcludePatternBytes = 512;
// Largest played time one progress save may add.
inline constexpr int64_t kMaxPlayedDeltaMs = 3'600'000;
// The subtitle offset lies in -kMaxSubtitleOffsetMs..kMaxSubtitleOffsetMs.
inline constexpr int64_t kMaxSubtitleOffsetMs = 30'000;

// Keys that set_setting refuses although they are well formed, because
// other commands own them: every key of at least 10 bytes whose first 10
// bytes are "subtitles.", and exactly "translation.ready_rule" (byte-exact,
// case-sensitive).
bool is_reserved_setting_key(std::string_view key);

// The pattern as it is stored: trimmed of Unicode White_Space; refused
// (InvalidPattern) when nothing is left or when it is longer than
// kMaxExcludePatternBytes; refused with the scanner's own compiler text when
// it does not compile as a scan exclude pattern.
Result<std::string, CatalogExtError> checked_exclude_pattern(std::string_view pattern);

// The ranges of the play activity commands.
bool valid_play_start(int64_t media_id);
bool valid_play_progress(int64_t media_id, int64_t played_delta_ms,
                         std::optional<int64_t> resume_ms);
bool valid_subtitle_offset(int64_t media_id, int64_t offset_ms);

}  // namespace corvale::commands
