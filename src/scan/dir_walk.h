// The directory walk of a scan and the walk items it yields.
//
//   DirWalk walk = start_folder_walk("/lib");
//   while (auto item = next_dir_entry(walk)) {
//     if (auto* f = std::get_if<WalkFolder>(&*item)) {
//       if (excluded(f->path)) walk.skip_current_dir();   // not entered
//     }
//   }
//
// Depth first: the start folder itself first, then its contents, each
// folder's entries in the order the file system lists them ("." and ".."
// left out). Links are reported and never followed. Folders are opened with
// openat(O_NOFOLLOW | O_DIRECTORY) relative to their parent's descriptor; at
// most kMaxOpenListings listings are open at once, and a deeper walk reads
// the oldest open listing into memory and closes it. Failures (a folder that
// cannot be opened or read, an entry whose type cannot be read) are yielded
// as walk errors; the walk goes on.
//
// A DirWalk belongs to one thread.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scan/media_kind.h"
#include "scan/scan_error.h"

namespace corvale::scan {

inline constexpr size_t kMaxOpenListings = 16;

// A raw entry of the walk.
struct DirEntry {
  enum class Type { Folder, Link, File };
  std::string path;
  Type type = Type::File;
  size_t depth = 0;  // 0 for the start folder
};

// A failure of the walk: the path it names (empty when none) and the error.
struct DirWalkFailure {
  std::string path;
  int errno_value = 0;  // 0 when the failure carries no system error
};

class DirWalk {
 public:
  explicit DirWalk(std::string start);
  ~DirWalk();
  DirWalk(DirWalk&&) noexcept;
  DirWalk& operator=(DirWalk&&) noexcept;

  // The next entry or failure; none at the end of the walk.
  std::optional<std::variant<DirEntry, DirWalkFailure>> next();
  // Do not enter the folder that next() yielded last.
  void skip_current_dir();
  // The number of listings open now (for tests).
  size_t open_listings() const;

 private:
  struct Frame;
  std::string start_;
  bool started_ = false;
  std::optional<std::string> pending_dir_;  // yielded, to be entered on the next call
  size_t pending_depth_ = 0;
  std::vector<std::unique_ptr<Frame>> stack_;
};

// A walk over `folder`: the folder itself first, then its contents.
DirWalk start_folder_walk(std::string folder);

struct WalkFolder {
  std::string path;
};
struct WalkLink {
  std::string path;
};
struct WalkMediaFile {
  std::string path;
  MediaKind kind;
};
struct WalkArchive {
  std::string path;
};
struct WalkOtherFile {
  std::string path;
};
struct WalkError {
  std::string path;  // empty when the walk names none
  ScanError error;   // IoFailure; "directory traversal failed" without a system error
};
using WalkItem =
    std::variant<WalkFolder, WalkLink, WalkMediaFile, WalkArchive, WalkOtherFile, WalkError>;

// The next walk item: a folder, a link, a media file with its kind (a video
// whose content sniffs as audio becomes audio), an archive (no media kind,
// extension zip or 7z), another file, or a walk error. None at the end.
std::optional<WalkItem> next_dir_entry(DirWalk& walk);

}  // namespace corvale::scan
