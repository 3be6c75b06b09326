// Where the library's files were before the folder layouts that still
// stand moved them. A layout batch's journal keeps every move it made
// (organize_op, from_rel and to_rel); a move counts while its op is "done",
// and stops counting once it is undone or skipped. What the program derives
// from names (folder-work titles, the organizer's folder and file-name
// evidence, the title shown for a code-named work) is derived from the
// names the files had before the layout, so that organizing a library by
// its circles or voice actors never changes what it knows about them.
//
//   auto moves = TRY(standing_moves_of_work(db, work_id));   // newest first
//   std::string before = origin_path_blob(moves, root_id, file_blob);
//
// Paths are the stored path blobs (scan/path_blob.h), compared byte for
// byte: a folder move reaches the folder itself and every path below it
// ("a/b" reaches "a/b/x", never "a/bc" nor "A/B"), a file move its path
// alone. Moves are undone newest first (the highest batch, then the highest
// seq), so a path moved by two batches goes back through both.
#pragma once  // Map: docs/architecture.md#catalog

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// One move of a layout that stands, with its paths as stored.
struct StandingMove {
  int64_t root_id = 0;
  std::string root_path;  // the root's native path blob
  std::string from;
  std::string to;
  bool folder = false;
  friend bool operator==(const StandingMove&, const StandingMove&) = default;
};

// Newest first.
using StandingMoves = std::vector<StandingMove>;

// The standing moves of one work's ops (the layout plans a work's moves
// under its own id), newest first.
Result<StandingMoves, storage::StorageError> standing_moves_of_work(sqlite3* db, int64_t work_id);

// The standing moves of one root, or of every root, newest first.
Result<StandingMoves, storage::StorageError> standing_moves_of_roots(sqlite3* db,
                                                                      std::optional<int64_t> root_id);

// The blob `path` of root `root_id` (of any root: nullopt, for one work's
// moves) had before the standing moves put it where it is; `path` itself
// when none reached it.
std::string origin_path_blob(const StandingMoves& moves, std::optional<int64_t> root_id,
                             std::string_view path);

// The same for a root named by its native path blob (the analysis knows its
// files' roots by path).
std::string origin_path_blob_in(const StandingMoves& moves, std::string_view root_path,
                                std::string_view path);

}  // namespace corvale::catalog
