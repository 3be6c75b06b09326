// The catalogue extension family's error codes, its domain error and the
// one mapping of that error to command errors.
//
// Argument refusals are the family's faults, found before any catalogue
// work. The stores' refusals (INVALID_SETTING, MEDIA_MISSING.item) keep
// their code; any other catalogue failure is "STORAGE_ERROR: <text>". A
// pattern that does not compile answers the scanner's compiler text,
// unchanged: exclude_pattern_error {"error":"...","pattern":"..."}.
//
//   if (!stored) co_return command_error(catalog_ext_command_error(std::move(stored).error()));
#pragma once

#include <string>
#include <variant>

#include "commands/command_errors.h"
#include "storage/storage_error.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode INVALID_SETTING{"INVALID_SETTING"};
inline constexpr ErrorCode INVALID_PATTERN_EXCLUDE{"INVALID_PATTERN.exclude"};
inline constexpr ErrorCode INVALID_PATTERN{"INVALID_PATTERN"};
inline constexpr ErrorCode INVALID_MEDIA{"INVALID_MEDIA"};
inline constexpr ErrorCode MEDIA_MISSING_ITEM{"MEDIA_MISSING.item"};
inline constexpr ErrorCode INVALID_PROGRESS{"INVALID_PROGRESS"};
inline constexpr ErrorCode INVALID_SUBTITLE_OFFSET{"INVALID_SUBTITLE_OFFSET"};
inline constexpr ErrorCode INVALID_IDS{"INVALID_IDS"};
}  // namespace codes

enum class CatalogExtFault {
  InvalidSetting,         // a key that set_setting leaves to its owner
  InvalidPattern,         // empty after trimming, or over 512 bytes
  LongFilenamePattern,    // over 512 code points, or over 256 ignored words
  InvalidMedia,           // record_play: mediaId below 1
  InvalidProgress,        // save_progress: an argument out of range
  InvalidSubtitleOffset,  // set_subtitle_offset: an argument out of range
};

// A text made by another module (the pattern compiler), passed on unchanged.
struct CatalogExtMessage {
  std::string text;
};

using CatalogExtError = std::variant<CatalogExtFault, storage::StorageError, CatalogExtMessage>;

// The command error of a failed catalogue extension command.
CommandError catalog_ext_command_error(CatalogExtError error);

}  // namespace corvale::commands
