// The file behind a media item: the catalogue's record of it, then the disk's.
//
// Every command that plays, converts, thumbnails or draws a waveform of a
// media item turns the id the interface sends into a file in two steps and
// hands their errors on unchanged:
//
//   auto load = load_playback_source(state.storage, media_id, false);
//   PlaybackSource source = CO_TRY(co_await std::move(load));   // MEDIA_MISSING, INVALID_PATH, ...
//   auto check = check_source_file(source);
//   ResolvedSource file = CO_TRY(co_await std::move(check));    // FILE_OFFLINE, ASSET_SCOPE, ...
//
// Everything after the check (registration, conversion, preview requests)
// uses the canonical path and the stamp of the ResolvedSource, never the
// catalogue path: links are resolved once and the resolved file must lie
// inside the resolved library root.
//
// Both run their work as one task of a blocking pool; the awaiting task
// never blocks a runtime thread.
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "catalog/playback_file.h"
#include "commands/playback/playback_errors.h"
#include "scan/file_stamp.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::commands::playback {

// The read lease's label.
inline constexpr storage::ReadLabel kSourceReadLabel{
    "corvale::commands::playback::source::{{closure}}::{{closure}}"};

// A media item's present primary file as the catalogue records it.
struct PlaybackSource {
  int64_t file_id = 0;
  int64_t revision = 0;
  std::filesystem::path root;  // the library root's decoded path
  std::filesystem::path path;  // root joined with the decoded relative path
  int64_t byte_size = 0;
  int64_t mtime_ns = 0;  // nanoseconds since the Unix epoch
  std::string kind;      // "audio", "video" or "image"
};

// The file after the disk check: its canonical path and its stamp.
struct ResolvedSource {
  std::filesystem::path canonical_path;
  scan::FileStamp stamp;
};

// The source a catalogue row names (catalog/playback_file.h, with
// `cover_fallback` there): the root's path and the joined file path
// decoded from their blobs. Errors: the refusal INVALID_PATH (a stored
// relative path that is empty, absolute, or holds an empty or ".."
// component) and the path blob's decoding error as the scanner displays
// it.
Result<PlaybackSource, storage::StorageError> playback_source_from_row(
    catalog::PlaybackFileRow row);

// The catalogue row on a read lease of its own and playback_source_from_row,
// as one blocking task; no row (MEDIA_MISSING through storage_error_code)
// and every other failure as the playback error (answered as
// "MEDIA_MISSING", "INVALID_PATH", the decoding error's text,
// "STORAGE_ERROR: ...").
asio::awaitable<Result<PlaybackSource, PlaybackError>> load_playback_source(
    storage::Storage storage, int64_t media_id, bool cover_fallback);

// The disk check, run on the calling thread: the root and the file resolve
// (realpath), the file lies inside the root (compared component by
// component), and its stamp matches the catalogue's size and time.
// Errors: FolderOffline, FileOffline, Scope, the stamp's ScanError,
// FileChanged.
Result<ResolvedSource, PlaybackError> resolve_source_file(const std::filesystem::path& root,
                                                          const std::filesystem::path& path,
                                                          int64_t byte_size, int64_t mtime_ns);

// resolve_source_file of the source as one task of the runtime's blocking
// pool; a task that failed gives its failure's text. The source is taken by
// value: the task starts only when awaited, so the caller's record may be
// gone by then.
asio::awaitable<Result<ResolvedSource, PlaybackError>> check_source_file(PlaybackSource source);

// True when `inner` equals `outer` or lies below it, compared component by
// component (so "/lib/Music2" is not inside "/lib/Music"). Both are taken
// as given: callers pass resolved paths.
bool path_within(const std::filesystem::path& outer, const std::filesystem::path& inner);

}  // namespace corvale::commands::playback
