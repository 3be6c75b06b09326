// Cover albums: loose audio files beside exactly one cover image whose OCR
// reading is a product code become a new local voice work (the image its
// cover, the audio its numbered tracks); loose audio in a folder that holds
// the cover of a local album joins that album, whose tracks are then
// renumbered. A new album is titled by its folder's name, or, when that is
// a container or image folder ("mp3", "scans"), by the nearest folder above
// that is not. Works on the catalogue only; the works listing runs it before
// every page.
//
//   auto report = group_cover_albums(storage);   // blocks the caller
//
// Both reads (the loose items, then, only when some audio is loose, the
// covers of the local albums) run on one read lease, taken on the calling
// thread (so a catalogue task may run the pass without waiting on its own
// pool); each folder that changes is one 50 ms write, awaited before the
// next folder.
// Call it from a catalogue task or another thread that may block.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"

namespace corvale::catalog {

struct CoverAlbumReport {
  uint64_t grouped = 0;  // folders whose write changed the catalogue
  uint64_t skipped = 0;  // folders whose write failed and were left as they were
  friend bool operator==(const CoverAlbumReport&, const CoverAlbumReport&) = default;
};

// One pass over every root and folder. A path blob that cannot be decoded,
// or a failed read, fails the pass before any write. A folder whose write
// fails (its cover vanished, its transaction ran past the budget on every
// try of storage::write_again) is rolled back, counted in `skipped` and the pass goes on; only a
// writer that is gone or poisoned ends the pass with its error. The works listing should treat an
// error of this pass as no grouping, not fail its page.
Result<CoverAlbumReport, storage::StorageError> group_cover_albums(const storage::Storage& storage);

// Adds the tracks (those still without a work) to the album as role
// 'track' and, when one changed, renumbers the album. True when a row
// changed.
Result<bool, storage::StorageError> attach_album_tracks(sqlite3* tx, const Clock& clock,
                                                        int64_t work_id,
                                                        std::span<const int64_t> track_ids);

// Creates the album titled `title` around the cover, numbering the tracks
// 1, 2, 3 ... in the given order (a track taken meanwhile leaves a gap).
// False, writing nothing, when the cover has a work by now; the no-row
// error when the cover's media item is gone.
Result<bool, storage::StorageError> create_cover_album(sqlite3* tx, std::string_view title,
                                                       int64_t cover_id,
                                                       std::span<const int64_t> track_ids);

// Whether an image's display name and OCR code make it a cover candidate:
// "cover.jpg", "cover.jpeg", "cover.png" or "thumb.png" (ASCII letters in
// any case) and a whole strict product code.
bool is_cover_candidate(std::string_view display_name, const std::optional<std::string>& code);

}  // namespace corvale::catalog
