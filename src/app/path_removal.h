// Removing a file, a link or a whole folder tree without ever following a
// symbolic link: a link is removed itself and its target stays. Folders and
// files without write or search permission for their owner are removed too
// (the owner's permission bits are added to a folder before emptying it).
// Every step works on descriptors opened with O_NOFOLLOW, so a folder that is
// swapped for a link during the walk is not entered.
#pragma once

#include <string>

namespace corvale::app {

enum class RemoveOutcome {
  Removed,   // removed by this call
  NotFound,  // nothing was there
  Failed,    // something is still there; `error` says why
};

struct RemoveResult {
  RemoveOutcome outcome = RemoveOutcome::Removed;
  int error = 0;  // errno of the first failure
};

// Removes whatever is at `path` (a link, a file or a folder tree).
RemoveResult remove_path_nofollow(const std::string& path);

}  // namespace corvale::app
