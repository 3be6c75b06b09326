// Files of the preview cache made by the preview workers (thumbnails and
// waveforms), put in place with their rows in the catalogue table
// derived_asset (catalog/preview_cache_rows.h).
//
// A cache file is named after the source's file entry and revision, so a
// changed file gets a new name; nothing here deletes a finished cache file or
// its row. A file is written under a temporary name in the same folder, the
// cache file's name with its extension replaced by a new random UUID (32
// lower-case hex digits) and ".partial", created exclusively and without
// following a link, then renamed onto the cache file's name:
//
//   thumb-812-3-v1.jpg  <-  thumb-812-3-v1.0f3c…9a.partial
//
//   if (!scan::stat_file_stamp(path.native()).ok()) {   // no regular file yet
//     ... bytes from a preview worker, asked with source_path_blob(resolved) ...
//     auto store = store_cache_file(storage, path, bytes, resolved, record_thumbnail, row);
//     CO_TRY(co_await std::move(store));
//   }
//
// A temporary file whose write or rename failed is deleted again, so the
// folder never collects ".partial" files.
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "catalog/preview_cache_rows.h"
#include "commands/playback/playback_errors.h"
#include "commands/playback/playback_source.h"
#include "scan/file_stamp.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::commands::playback {

using catalog::CacheFileRow;
using catalog::RecordCacheFile;

inline constexpr std::string_view kPartialExtension = ".partial";

// `path` with its extension replaced by "." + `uuid` + ".partial".
std::filesystem::path partial_file_path(const std::filesystem::path& path, std::string_view uuid);

// Puts `bytes` in place as the cache file `path`, made from the source file
// `source_path` as it was when stamped `source_stamp`:
//   1. the source must still have that stamp (ensure_file_unchanged; its
//      ScanError otherwise, and nothing is written);
//   2. the bytes go to a new temporary file (see above);
//   3. it is renamed onto `path`, replacing a file of that name.
// A failure of step 2 or 3 returns the system's text with the operation and
// path, and the temporary file is removed.
Result<void, PlaybackError> write_cache_file(const std::filesystem::path& path,
                                             std::string_view bytes,
                                             const std::filesystem::path& source_path,
                                             const scan::FileStamp& source_stamp);

// The resolved source's canonical path as the path blob a preview request
// carries.
std::vector<uint8_t> source_path_blob(const ResolvedSource& source);

// write_cache_file on the runtime's blocking pool, then `record(row)` as one
// write transaction of the default budget (catalog/preview_cache_rows.h). A catalogue failure is its
// StorageError; the cache file stays.
asio::awaitable<Result<void, PlaybackError>> store_cache_file(
    storage::Storage storage, std::filesystem::path path, std::string bytes, ResolvedSource source,
    RecordCacheFile record, CacheFileRow row);

// A failure the preview pool answers with, as a playback error.
PlaybackError preview_pool_error(worker::PreviewFailure failure);

}  // namespace corvale::commands::playback
