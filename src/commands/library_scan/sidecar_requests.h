// The tracks of a scanned root that carry the user's own subtitle files
// beside them (track01.lrc, .srt, .vtt beside track01.mp3) and that nobody
// has asked subtitles for yet: asked for at the back of the queue, so that
// the audio jobs queued after the scan read those files and the lines show
// without a button press, with or without a speech recogniser (the audio
// job reads a track's own subtitle file before any recognition).
//
//   auto asked = request_sidecar_tracks(storage, root_id, clock.now_ms());
//
// A track whose request was withdrawn (wanted 0 with a time) stays out, as
// does every track already asked for. The folder of each candidate is
// listed once per track, after the read lease is given back; the writes go
// in batches of 256 tracks, each its own transaction.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::commands {

inline constexpr size_t kSidecarRequestBatch = 256;

// The number of tracks asked for.
Result<uint64_t, storage::StorageError> request_sidecar_tracks(const storage::Storage& storage,
                                                               int64_t root_id, int64_t now_ms);

}  // namespace corvale::commands
