// Folders beneath a root, reached without ever leaving it. Relative paths
// joined to a root come from outside (catalogue rows, store titles, tags,
// folder names), so they are walked from a descriptor of the root one
// component at a time: every component is opened with O_DIRECTORY |
// O_NOFOLLOW | O_CLOEXEC (through openat2 with RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS where the kernel has it), so no symbolic link below
// the root is ever followed, whether it points inside or outside the root,
// and no path leaves the root. The root itself is opened as given (links in
// the root's own path are the user's choice).
//
//   auto root = TRY(open_root(root_path));
//   auto made = mkdir_beneath(root.get(), "Circle/RJ01234567 Title");
//   if (!made) undo(made.error().created);
//
// Only '/' separates components (a backslash is a name character). A path
// is walked only when it is plain (is_plain_relative_path); anything else is
// refused before the disk is touched.
//
// All functions are thread-safe; they hold no state beyond the descriptors
// they return.
#pragma once  // Map: docs/architecture.md#beneath

#include <string>
#include <string_view>
#include <vector>

#include "base/child_process.h"
#include "base/result.h"

namespace corvale::beneath {

// True for a relative path that names a place beneath a root: not empty, no
// leading '/', and no empty, "." or ".." component (so no repeated or
// trailing separator either), and no NUL byte.
bool is_plain_relative_path(std::string_view rel);

struct BeneathError {
  enum class Kind {
    NotPlain,   // the relative path is not plain: refused before any look
    Link,       // a component is a symbolic link
    NotFolder,  // a component that must be a folder is something else
    Missing,    // a component does not exist
    Io,         // the system refused (errno in `err`)
  };
  Kind kind = Kind::Io;
  // The relative path up to and including the component at fault ("" for
  // the root itself and for a path refused as not plain).
  std::string at;
  int err = 0;
  // A sentence for the user naming the place and the reason.
  std::string message;
};

// A descriptor of the root folder (O_DIRECTORY | O_CLOEXEC).
Result<UniqueFd, BeneathError> open_root(const std::string& root);

// A descriptor of the folder `rel` beneath the root descriptor; "" is the
// root itself (a duplicate of its descriptor).
Result<UniqueFd, BeneathError> open_folder_beneath(int root_fd, std::string_view rel);

// The folder that holds the last component of `rel`, opened beneath the
// root, and that last component: what a rename or an unlink works on.
struct ParentFolder {
  UniqueFd fd;
  std::string name;
};
Result<ParentFolder, BeneathError> open_parent_beneath(int root_fd, std::string_view rel);

// Creates the folders of `rel` beneath the root that do not exist yet, with
// mkdirat, outermost first. On success: the folder's descriptor and the
// relative paths of the folders this call created, outermost first (empty
// when every one was there already). On failure the error says why, and the
// folders created before it stopped are listed too so the caller can take
// them back.
struct MadeFolders {
  UniqueFd fd;
  std::vector<std::string> created;
};
struct MkdirFailure {
  BeneathError error;
  std::vector<std::string> created;
};
Result<MadeFolders, MkdirFailure> mkdir_beneath(int root_fd, std::string_view rel, unsigned mode = 0777);

}  // namespace corvale::beneath
