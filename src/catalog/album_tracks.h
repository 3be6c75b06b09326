// Track numbers of local albums (works the program assembles from loose
// files around a cover image): the tracks are ordered by the number at the
// start of their file names, then by the natural order of the names, then
// by media id, and numbered 1, 2, 3 ... in that order.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"

namespace corvale::catalog {

// Numbers the tracks (role 'track', kind audio or video, with a primary
// file) of one work inside the caller's write transaction. Only tracks
// whose number changes are written, all with the same updated_ms (0 before
// 1970). Returns the rows changed.
Result<uint64_t, storage::StorageError> renumber_album_tracks(sqlite3* tx, const Clock& clock,
                                                              int64_t work_id);

struct AlbumRenumberReport {
  uint64_t changed = 0;  // track rows renumbered
  uint64_t skipped = 0;  // works whose transaction ran past its budget on every try
  friend bool operator==(const AlbumRenumberReport&, const AlbumRenumberReport&) = default;
};

// Most works one run visits.
inline constexpr int64_t kMaxAlbumWorks = 100000;

// Renumbers every local album: a work whose metadata source and state are
// 'local', without rj_code, product code or folder work, that has a cover.
// One 50 ms write per work, awaited in turn; a write that runs past its
// budget is sent again (storage::write_again). A work that overruns on every
// try is skipped and the others continue; any other error ends the run
// (works done before it stay). Blocks the calling thread.
Result<AlbumRenumberReport, storage::StorageError> renumber_local_albums(
    const storage::Storage& storage);

}  // namespace corvale::catalog
