// The focus writes of the subtitle queue: the one media item with
// subtitle_wanted 2, served first by the stages. Each write lowers every
// other 2 to 1 before it sets 2, so the focus never doubles.
//
//   auto picked = TRY(pick_focus_track(db, work_id));  // none: no suitable track
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::translation::requests {

// Write body: the first requested audio or video track of `work_id` with a
// present primary file that is neither ready nor failed, tracks still
// needing their transcript first, then by disc (none counts as 1), track
// (none last) and id. The pick becomes the focus and keeps its request time;
// none changes nothing.
Result<std::optional<int64_t>, storage::StorageError> pick_focus_track(sqlite3* db,
                                                                       int64_t work_id);

// Write body: lowers every other focus to 1, then makes `media_id` the focus
// with request time `now_ms` when it is an audio or video item. Another id
// (an image, no row) leaves no focus at all.
Result<void, storage::StorageError> write_focus_media(sqlite3* db, int64_t media_id,
                                                      int64_t now_ms);

}  // namespace corvale::translation::requests
