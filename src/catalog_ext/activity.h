// Play activity: what the catalogue remembers of listening. Each playback
// start leaves a play receipt (a play_history row) and counts on the media
// item; progress saves add played time to the item and to one receipt and
// set the resume point; the subtitle offset shifts an item's lines.
//
// Each function is the body of one write transaction (run it through the
// writer, 50 ms budget) and never commits or rolls back by itself; `now_ms`
// is the caller's clock read inside that transaction (0 before 1970).
// None of them changes the item's revision or updated_ms.
//
//   int64_t play_id = TRY(start_play_receipt(db, media_id, now_ms));
//   TRY(store_play_progress(db, {.media_id = m, .play_id = play_id, .resume_ms = 61000,
//                                .played_delta_ms = 10000}, now_ms));
//   TRY(store_subtitle_offset(db, media_id, -1500));
//
// The callers check the ranges first (the commands: INVALID_MEDIA,
// INVALID_PROGRESS, INVALID_SUBTITLE_OFFSET); a write that would take a
// total below zero still fails on the catalogue's CHECK rules.
#pragma once  // Map: docs/architecture.md#catalog_ext

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::catalog_ext {

inline constexpr std::string_view kMediaMissingItem = "MEDIA_MISSING.item";

// Counts one start on the item (play_count + 1, last_played_ms = now) and
// opens a receipt with duration 0 played at `now_ms`; answers the receipt's
// id. An id with no item is the coded error "MEDIA_MISSING.item" and
// nothing is counted.
Result<int64_t, storage::StorageError> start_play_receipt(sqlite3* db, int64_t media_id,
                                                          int64_t now_ms);

struct PlayProgress {
  int64_t media_id = 0;
  std::optional<int64_t> play_id;    // the receipt to add to; none: the item only
  std::optional<int64_t> resume_ms;  // none clears the resume point
  int64_t played_delta_ms = 0;
};

// Sets the item's resume point, adds the delta to its total and moves
// last_played_ms to now; adds the delta to the receipt when it belongs to
// that item. An item or receipt that does not exist changes nothing and is
// no error.
Result<void, storage::StorageError> store_play_progress(sqlite3* db, const PlayProgress& progress,
                                                        int64_t now_ms);

// Stores the item's subtitle offset (positive: lines later); an id with no
// item changes nothing and is no error.
Result<void, storage::StorageError> store_subtitle_offset(sqlite3* db, int64_t media_id,
                                                          int64_t offset_ms);

}  // namespace corvale::catalog_ext
