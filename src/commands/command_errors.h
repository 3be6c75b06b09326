// The error codes of the command core, the one conversion of a catalogue
// failure into a command error, and the result forms several commands share.
//
// Each family maps its own domain errors to codes in one function in its
// own folder (media_command_error, roots_command_error, ...), naming the
// code of what it looked up for the catalogue's "no row":
//   coded error (coded_error("INVALID_LIMIT"))  -> that code (its text unchanged)
//   a query that had to return a row found none -> the family's `no_row` code
//   anything else                               -> STORAGE_ERROR: to_string(error)
//
//   auto rows = co_await catalogue_task(storage, ...);
//   if (!rows) co_return command_error(media_command_error(std::move(rows).error()));
#pragma once

#include <cstdint>
#include <initializer_list>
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
inline constexpr ErrorCode MEDIA_MISSING{"MEDIA_MISSING"};
inline constexpr ErrorCode INVALID_LIMIT{"INVALID_LIMIT"};
inline constexpr ErrorCode INVALID_FILTER{"INVALID_FILTER"};
// Broken locks of the desktop state's members.
inline constexpr ErrorCode STATE_LOCK{"STATE_LOCK"};  // progress
inline constexpr ErrorCode ROOT_LOCK{"ROOT_LOCK"};    // queued scan paths, drop target
inline constexpr ErrorCode SCAN_LOCK{"SCAN_LOCK"};    // scan activity
// A removal waited in vain for the scan of the same folder to end.
inline constexpr ErrorCode SCAN_IN_PROGRESS_REMOVE{"SCAN_IN_PROGRESS.remove"};
}  // namespace codes

// A catalogue failure as a command error. A coded failure whose text is one
// of `known` gets that code; another coded text (a scan error's display
// text) is passed on unchanged; the no-row failure gets `no_row` (none: it
// is a storage failure like any other); everything else is STORAGE_ERROR.
CommandError storage_command_error(storage::StorageError error,
                                   std::initializer_list<ErrorCode> known,
                                   std::optional<ErrorCode> no_row);

// An error text of a family's domain code as a command error: a text equal
// to one of `known` gets that code, a storage failure's "STORAGE_ERROR: "
// text the STORAGE_ERROR code, any other text (a code with its JSON
// parameters, a scan error's display text) is passed on unchanged.
CommandError text_command_error(const std::string& text, std::initializer_list<ErrorCode> known);

// The text of storage_command_error with no known codes and MEDIA_MISSING
// for no row: the conversion the catalogue reads shared before the families
// had their own.
std::string storage_error_code(storage::StorageError error);

// Carries a scan error's display text, unchanged, in the coded variant, so
// that storage_error_code gives back exactly that text.
storage::StorageError scan_error_message(std::string_view scan_error_text);
template <class ScanError>
requires requires(const ScanError& e) {
  { to_string(e) } -> std::convertible_to<std::string>;
}
storage::StorageError scan_error_message(const ScanError& error) {
  return scan_error_message(std::string_view(to_string(error)));
}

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
