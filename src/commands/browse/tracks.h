// A work's tracks for the player: one page of media rows at a time, keyed
// by the previous page's last id, and the ids of all tracks in one list.
//
// A track is a media item of the work with role 'track' whose primary file
// is present. Both lists use the one track order: disc number (none counts
// as disc 1), track number (none after every numbered track of its disc),
// then media id, ascending.
//
//   auto rows = TRY(list_track_rows(db, work_id, std::nullopt, 128));
//   auto more = TRY(list_track_rows(db, work_id, rows.back().id, 128));
//   auto ids  = TRY(list_track_id_rows(db, work_id));   // at most 10001
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "records/browse_rows.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::commands {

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
// page). Rows have empty tags and no duplicate marks.
Result<std::vector<records::MediaRow>, StorageError> list_track_rows(
    sqlite3* db, int64_t work_id, std::optional<int64_t> after_id, uint32_t limit);

// The ids of the work's tracks in track order, at most kTrackIdsMax.
Result<std::vector<int64_t>, StorageError> list_track_id_rows(sqlite3* db, int64_t work_id);

}  // namespace corvale::commands
