// A work's tracks for the player: one page of media rows at a time, keyed
// by the previous page's last id, and the ids of all tracks in one list.
//
// A track is a media item of the work with role 'track' whose primary file
// is present. Both lists use the one track order of catalog/track_place.h:
// the primary file's folder with disc folders left out (so each variant
// folder, "mp3/" or "wav/", comes whole), then the disc (the stored one,
// else the disc folder's, else 1), then the track number (none after every
// number), then the file name in natural order, then the media id.
//
//   auto rows = TRY(list_track_rows(db, work_id, std::nullopt, 128));
//   auto more = TRY(list_track_rows(db, work_id, rows.back().id, 128));
//   auto ids  = TRY(list_track_id_rows(db, work_id, playing));   // at most 10001
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "records/browse_rows.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::catalog {

using storage::StorageError;

inline constexpr uint32_t kTrackPageMax = 128;
// The id list stops after this many ids, without a sign that it was cut.
inline constexpr int64_t kTrackIdsMax = 10001;

// Coded INVALID_LIMIT unless 1 <= limit <= 128.
Result<void, StorageError> check_track_limit(uint32_t limit);
// Coded INVALID_WORK for a work id below 1.
Result<void, StorageError> check_track_work(int64_t work_id);

// One page of tracks after the item `after_id` (any item of the same work
// marks a position; an id of another work or of no item gives an empty
// page). Rows have empty tags and no duplicate marks; each carries its
// variant folders (`variant`, none when it is in none) and its file's
// format (`format`), which tell the copies of one track apart.
Result<std::vector<records::MediaRow>, StorageError> list_track_rows(
    sqlite3* db, int64_t work_id, std::optional<int64_t> after_id, uint32_t limit);

// The ids of the work's tracks in track order, at most kTrackIdsMax. With
// `playing` naming one of them, only the tracks of its variant (the same
// variant folders, catalog::TrackPlace::variant_key): what "in order" plays
// after it, one copy of each track. Without it, or when it names none of
// them, every track.
Result<std::vector<int64_t>, StorageError> list_track_id_rows(
    sqlite3* db, int64_t work_id, std::optional<int64_t> playing = std::nullopt);

}  // namespace corvale::catalog
