// The subtitle request model: the settings the queue keeps, the condition
// that tells an explicit request from the library-wide one, and the four
// small catalogue reads of placing and withdrawing requests.
//
// A request lives on media_item: subtitle_wanted (0 none, 1 requested, 2 the
// focus) and subtitle_wanted_ms (its time; front requests carry times at or
// below -1). Items requested by one library-wide request share the bulk
// stamp "subtitles.bulk_ms", which counts only while some item with
// subtitle_wanted 1 carries it.
//
//   auto stamp = co_await bulk_ms(storage);  // none: no active bulk stamp
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/stage/translate_jobs.h"

struct sqlite3;

namespace corvale::translation::requests {

// The settings of the subtitle queue (rows of app_setting).
inline constexpr std::string_view kBulkStampKey = "subtitles.bulk_ms";
inline constexpr std::string_view kPausedKey = "subtitles.paused";
inline constexpr std::string_view kSpeedKey = "subtitles.speed";
inline constexpr std::string_view kFastTargetKey = "subtitles.fast_target";
inline constexpr std::string_view kIntakeKey = "subtitles.intake";

// Requested and not part of the library-wide request (no stamp stored, or no
// request time, counts as explicit); over the alias `m`. The job queue's own
// text, so the queue commands and the translation stage agree.
inline constexpr std::string_view explicit_request_sql =
    ::corvale::translation::stage::explicit_request_condition;

// The work list's start times and the active bulk stamp, as read for a
// request of works.
struct RequestTimes {
  std::vector<int64_t> times;
  std::optional<int64_t> bulk_ms;
  friend bool operator==(const RequestTimes&, const RequestTimes&) = default;
};

// --- Bodies on a connection (the awaitable forms below lease one). ---

// The first t >= start that no media_item carries as subtitle_wanted_ms.
Result<int64_t, storage::StorageError> first_free_request_time(sqlite3* db, int64_t start);

// True when `work_ids` is not empty and every work has an audio or video
// item that is requested explicitly and not ready.
Result<bool, storage::StorageError> works_listed_explicitly(sqlite3* db,
                                                            std::span<const int64_t> work_ids);

// The bulk stamp while some item with subtitle_wanted 1 carries it.
Result<std::optional<int64_t>, storage::StorageError> active_bulk_stamp(sqlite3* db);

// The stored bulk stamp, active or not.
Result<std::optional<int64_t>, storage::StorageError> stored_bulk_stamp(sqlite3* db);

// --- The reads as blocking tasks on a read lease labelled
// "corvale::commands::translation::<name>". ---

asio::awaitable<Result<int64_t, storage::StorageError>> prepare_subtitles_db(
    storage::Storage storage, int64_t start);
asio::awaitable<Result<bool, storage::StorageError>> listed_already(storage::Storage storage,
                                                                    std::vector<int64_t> work_ids);
asio::awaitable<Result<std::optional<int64_t>, storage::StorageError>> bulk_ms(
    storage::Storage storage);
asio::awaitable<Result<std::optional<int64_t>, storage::StorageError>> cancel_library_db(
    storage::Storage storage);

}  // namespace corvale::translation::requests
