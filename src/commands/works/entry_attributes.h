// What the file system says about one stored path, without following a
// symbolic link at the path itself.
//
//   EntryKind k = read_entry_kind("/lib/RJ01234567 Title");    // Directory
//   EntryAttributes a = entry_attributes(k);                   // exists, not a file
//
// The kind comes from lstat. When lstat is refused with EACCES (a folder
// above the entry may be listed but not searched), it comes from the parent
// folder's listing (d_type) instead: an entry found there exists, with the
// listing's type, or Unknown when the listing gives none (DT_UNKNOWN). Any
// other failure, an entry missing from that listing, an empty or relative
// path (it names nothing without a working folder) and a path holding a NUL
// byte give Missing. Repeated and trailing separators and "." components
// are dropped first, so a trailing separator never makes lstat follow a
// link.
//
// Blocking; thread-safe.
#pragma once

#include <string_view>

namespace corvale::commands {

enum class EntryKind {
  Missing,    // cannot be examined
  Directory,  // a directory, not a symbolic link
  Link,       // a symbolic link, whatever it points to
  Other,      // a regular file, FIFO, socket or device
  Unknown,    // exists, type not known
};

EntryKind read_entry_kind(std::string_view native_path);

struct EntryAttributes {
  bool exists = false;   // the entry could be examined
  bool is_file = false;  // it exists and is neither a directory nor a symbolic link
  friend bool operator==(const EntryAttributes&, const EntryAttributes&) = default;
};

EntryAttributes entry_attributes(EntryKind kind);

}  // namespace corvale::commands
