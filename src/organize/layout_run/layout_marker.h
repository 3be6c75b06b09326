// Intent markers of the layout runs: one small file per op in a private
// folder of the data folder, written before an op's files are touched and
// removed only after the op's outcome is committed to the journal. After a
// crash, the markers left behind name exactly the ops whose disk and
// catalogue may disagree (see layout_run.h for what recovery does).
//
//   auto dir = open_marker_folder(data_dir / "layout-journal");   // 0700, made if missing
//   IntentMarker m{...};
//   TRY(write_marker(*dir, m));       // O_EXCL temp, fsync, rename, folder fsync
//   m.phase = MarkerPhase::copied; TRY(write_marker(*dir, m));
//   TRY(remove_marker(*dir, m.op_id));
//   auto left = read_markers(*dir);   // every marker in place, by op id
//
// A marker is written to "op-<id>.tmp" (created O_EXCL|O_NOFOLLOW), fsynced
// and renamed over "op-<id>.marker"; the folder is fsynced after each
// rename and removal, so a marker is either wholly there or not at all.
// Paths are stored hex-encoded: native paths are bytes.
#pragma once  // Map: docs/architecture.md#organize

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "organize/layout_move/layout_move.h"

namespace corvale::organize::layout {

// The marker folder's name inside the data folder.
inline constexpr std::string_view kMarkerFolderName = "layout-journal";

enum class RunDirection { apply, undo };
enum class MarkerPhase {
  moving,   // the move may have begun; nothing was copied
  copying,  // a cross-volume copy began; the target may hold a part of it
  copied,   // the copy is complete and durable; the source may be partly removed
};

struct IntentMarker {
  int64_t batch_id = 0;
  int64_t op_id = 0;
  RunDirection direction = RunDirection::apply;
  std::string kind;
  int64_t root_id = 0;
  std::string root;  // native path of the library root
  std::string from;  // the op's paths relative to the root (apply's direction)
  std::string to;
  EntryIdentity source;                 // the moved entry before the move
  std::optional<EntryIdentity> target;  // the top entry a copy created
  MarkerPhase phase = MarkerPhase::moving;
  friend bool operator==(const IntentMarker&, const IntentMarker&) = default;
};

// The marker as text, and back; nullopt for anything malformed.
std::string marker_text(const IntentMarker& m);
std::optional<IntentMarker> parse_marker(std::string_view text);

// An open marker folder: its path (an absolute or working-relative path).
struct MarkerFolder {
  std::filesystem::path path;
};

// Creates the folder (0700) when missing and refuses a link or a non-folder;
// the error is the operating system's text.
Result<MarkerFolder, std::string> open_marker_folder(const std::filesystem::path& path);

Result<void, std::string> write_marker(const MarkerFolder& folder, const IntentMarker& marker);
Result<void, std::string> remove_marker(const MarkerFolder& folder, int64_t op_id);

// Every marker in place, ordered by op id. Leftover temporary files (a
// marker that never got into place) are removed; a file that does not
// parse is left alone and reported in `unreadable`.
struct MarkerScan {
  std::vector<IntentMarker> markers;
  std::vector<std::string> unreadable;
};
Result<MarkerScan, std::string> read_markers(const MarkerFolder& folder);

}  // namespace corvale::organize::layout
