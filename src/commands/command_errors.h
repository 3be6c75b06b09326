// Error texts of commands and the result forms several commands share.
//
// storage_error_code is the one conversion of a catalogue failure into the
// text a command answers with:
//   coded error (coded_error("REVISION_CONFLICT"))  -> "REVISION_CONFLICT" (its text unchanged)
//   a query that had to return a row found none     -> "MEDIA_MISSING"
//   anything else                                   -> "STORAGE_ERROR: " + to_string(error)
//
//   auto rows = co_await catalogue_task(storage, ...);
//   if (!rows) co_return command_error(storage_error_code(std::move(rows).error()));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "records/interface_payloads.h"
#include "storage/storage_error.h"

namespace corvale::commands {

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
