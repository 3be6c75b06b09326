// Waveforms of audio media: peaks and duration made by a preview worker,
// kept as a cache file a file revision (waveform_file.h) with a
// derived_asset row of kind 'waveform', recipe 'ui-v2'. Each call takes the
// catalogue and the preview context (the cache folder and the pool):
//
//   peek_waveform(c, p, id)       the cached WaveformInfo, or nothing; no
//                                 worker, no disk check, no catalogue write
//   prefetch_waveform(c, p, id)   true once the waveform is cached (made now
//                                 when it was not); plain pool requests
//   get_waveform(c, p, id)        the WaveformInfo, made on a miss; an
//                                 interactive pool request whose token is
//                                 the media id: it goes before waiting plain
//                                 requests, and is superseded when a later
//                                 get_waveform call was made before it
//                                 reached a worker
// All three load the item's source (no cover fallback) first; an item that
// is not exactly "audio" gives nothing, false and NotAudio ("NOT_AUDIO").
// get_waveform stores its media id in worker::latest_waveform_media right
// after the source is loaded, before any wait.
//
// waveform_for_media(token, c, p, source): the disk check; the cache
// file's key lock (waveform_key_lock.h), so calls for one file run one after
// the other; the cache file when it reads back; else the Waveform request,
// InvalidWaveformResponse for another reply, the source's stamp checked
// again and the JSON written through a temporary file and a rename
// (write_cache_file), and the row recorded with the default write budget.
// The key lock goes back on every end.
//
// Errors: those of the source lookup and check; the pool's failures
// (PREVIEW_BUSY, PREVIEW_SUPERSEDED for get_waveform only, "PREVIEW_FAILED:
// …", PREVIEW_NOT_MADE for a Failed reply, PREVIEW_START); InvalidWaveformResponse
// (WAVEFORM_REPLY); the ScanError of a source that moved on
// while the worker ran (FILE_CHANGED.during {"path":...} or FILE_IO
// {"path":...,"cause":...}; no file, no row); CACHE_IO.file or CACHE_IO.move
// with the system's words for a failed write or rename (no temporary file
// left); the
// catalogue write's StorageError (the cache file stays and is served later).
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/playback/playback_errors.h"
#include "commands/playback/playback_source.h"
#include "commands/playback/preview_cache_file.h"
#include "commands/preview_context.h"
#include "records/interface_payloads.h"
#include "storage/storage.h"

namespace corvale::commands::playback {

// With `token` (get_waveform's media id) the request is interactive.
asio::awaitable<Result<records::WaveformInfo, PlaybackError>> waveform_for_media(
    std::optional<int64_t> token, storage::Storage storage, PreviewContext previews,
    PlaybackSource source);

asio::awaitable<Result<std::optional<records::WaveformInfo>, PlaybackError>> peek_waveform(
    storage::Storage storage, PreviewContext previews, int64_t media_id);
asio::awaitable<Result<bool, PlaybackError>> prefetch_waveform(storage::Storage storage,
                                                               PreviewContext previews,
                                                               int64_t media_id);
asio::awaitable<Result<records::WaveformInfo, PlaybackError>> get_waveform(storage::Storage storage,
                                                                           PreviewContext previews,
                                                                           int64_t media_id);

}  // namespace corvale::commands::playback
