// The transcript an export writes: a media item's title and the speech
// spans of its primary file, each with its preferred translation in the
// languages asked for (the shared ranking of translation_rank.h).
//
//   ExportTranscript t = TRY(co_await load_export_transcript(storage, media_id, {"en"}, rev));
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::jobs {

// (language, text), in the order of the languages asked for.
using ExportTranslations = std::vector<std::pair<std::string, std::string>>;

// One recognised speech line as read from the catalogue.
struct ExportSpan {
  std::string text;
  // At most one pair per kept language entry; a language without a usable
  // translation has none.
  ExportTranslations translations;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  friend bool operator==(const ExportSpan&, const ExportSpan&) = default;
};

struct ExportTranscript {
  std::string title;
  std::vector<ExportSpan> spans;
};

// The item's title and the speech spans of the active "asr/chunk-" runs on
// the current revision of its primary file, by start time then span id,
// each with the preferred translation of every entry of `languages` that
// has one (`machine_revision` as in translation_rank.h). No item: the
// no-row failure.
Result<ExportTranscript, storage::StorageError> read_export_transcript(
    sqlite3* db, int64_t media_id, const std::vector<std::string>& languages,
    const std::optional<std::string>& machine_revision);

// read_export_transcript on one read lease
// ("corvale::commands::analysis::export_transcript"), on the catalogue's
// blocking pool.
asio::awaitable<Result<ExportTranscript, storage::StorageError>> load_export_transcript(
    storage::Storage storage, int64_t media_id, std::vector<std::string> languages,
    std::optional<std::string> machine_revision);

}  // namespace corvale::jobs
