// The focus of the subtitle queue: the one media item with subtitle_wanted 2,
// served first by the stages. Two writes move it (each lowers every other 2
// to 1 before it sets 2, so the focus never doubles) and one operation
// focuses the first suitable track of a work.
//
//   auto picked = co_await focus_first_track(state, work_id, steps);  // id, none or error text
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::commands::translation {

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

// pick_focus_track in one 50 ms write; on a pick the budget focus takes it,
// the playback focus goes to 0 and its translate jobs are prioritised (that
// step's failure is dropped). Gives the id, none, or the storage error text.
asio::awaitable<Result<std::optional<int64_t>, CommandError>> focus_first_track(
    DesktopState state, int64_t work_id, SubtitleSteps steps);

}  // namespace corvale::commands::translation
