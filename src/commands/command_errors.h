// The error codes of the command core, the one conversion of a catalogue
// failure into a command error, and the result forms several commands share.
//
// Each family maps its own domain errors to codes in one function in its
// own folder (media_command_error, roots_command_error, ...), naming the
// code of what it looked up for the catalogue's "no row". A catalogue
// failure maps by its case:
//   Refusal{"INVALID_LIMIT"}                    -> that code (and its detail)
//   InvalidConfiguration (words, a carried text) -> the words unchanged
//   UndecodableValue (a stored value refused)    -> UNDECODABLE_PATH for a stored
//                                                   path, else UNDECODABLE_VALUE,
//                                                   {"cause": its reader's words}
//   a query that had to return a row found none -> the family's `no_row` code
//   anything else                               -> STORAGE_ERROR: to_string(error)
//
//   auto rows = co_await catalogue_task(storage, ...);
//   if (!rows) co_return command_error(media_command_error(std::move(rows).error()));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_request.h"
#include "json/json.h"
#include "records/interface_payloads.h"
#include "storage/storage_error.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode INVALID_ARGS{"INVALID_ARGS", ErrorCode::Form::Text};
inline constexpr ErrorCode HANDLER_FAILED{"HANDLER_FAILED", ErrorCode::Form::Text};
inline constexpr ErrorCode STORAGE_ERROR{"STORAGE_ERROR", ErrorCode::Form::Prefixed};
// A handler that threw: COMMAND_FAILED {"command":...,"cause":...}.
inline constexpr ErrorCode COMMAND_FAILED{"COMMAND_FAILED"};
// A task on the blocking pool that threw: "TASK_FAILED: <what it said>".
inline constexpr ErrorCode TASK_FAILED{"TASK_FAILED", ErrorCode::Form::Prefixed};
inline constexpr ErrorCode MEDIA_MISSING{"MEDIA_MISSING"};
inline constexpr ErrorCode INVALID_LIMIT{"INVALID_LIMIT"};
inline constexpr ErrorCode INVALID_FILTER{"INVALID_FILTER"};
// Broken locks of the desktop state's members.
inline constexpr ErrorCode STATE_LOCK{"STATE_LOCK"};  // progress
inline constexpr ErrorCode ROOT_LOCK{"ROOT_LOCK"};    // queued scan paths, drop target
inline constexpr ErrorCode SCAN_LOCK{"SCAN_LOCK"};    // scan activity
// A stored value its reader refused ({"cause": the reader's words}): a
// stored path (a path blob that is no well-formed UTF-16, a relative path
// that would leave its root), or another failure of the reading module.
inline constexpr ErrorCode UNDECODABLE_PATH{"UNDECODABLE_PATH"};
inline constexpr ErrorCode UNDECODABLE_VALUE{"UNDECODABLE_VALUE"};
// A removal waited in vain for the scan of the same folder to end.
inline constexpr ErrorCode SCAN_IN_PROGRESS_REMOVE{"SCAN_IN_PROGRESS.remove"};
}  // namespace codes

// A catalogue failure as a command error, by its case (table above); the
// no-row failure gets `no_row` (none: it is a storage failure like any
// other).
CommandError storage_command_error(storage::StorageError error, std::optional<ErrorCode> no_row);

// storage_command_error with MEDIA_MISSING for no row: the conversion the
// catalogue reads shared before the families had their own.
CommandError storage_error_code(storage::StorageError error);

// Optional text: null when absent, else the JSON string.
std::string write_optional_text(const std::optional<std::string>& text);
void write_optional_text(json::Writer& w, const std::optional<std::string>& text);
// Optional playback asset: null when absent, else the asset object
// (`playback_note` only when the asset has one).
std::string write_optional_asset(const std::optional<records::PlaybackAsset>& asset);
// Id list: "[]", or the ids in list order, comma-separated, no blanks.
std::string write_id_list(const std::vector<int64_t>& ids);
void write_id_list(json::Writer& w, const std::vector<int64_t>& ids);

}  // namespace corvale::commands
