// File stamps: the size-and-time stamp compared before and after every read
// of a scanned file, so that a file that changes while it is read is never
// recorded with a digest of mixed content.
//
//   FileStamp s = TRY(stat_file_stamp(path));     // lstat: a final link is refused
//   ... read the file ...
//   TRY(ensure_file_unchanged(path, s));          // FileChanged when it moved on
//
// Linux has no filesystem identity in the stamp: it is always absent, so the
// catalogue's filesystem_id stays NULL.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "scan/scan_error.h"

namespace corvale::scan {

struct FileStamp {
  int64_t byte_size = 0;
  int64_t mtime_ns = 0;                      // since the Unix epoch, negative before 1970
  std::optional<std::string> filesystem_id;  // always absent on Linux
  // Equal sizes and times; identities both absent or both equal.
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of `st`. Anything but a regular file (a folder, a link, a FIFO,
// a socket or a device) gives NotRegular; a time outside the signed 64-bit
// nanosecond range gives Unrepresentable. `path` is used only in errors.
Result<FileStamp, ScanError> file_stamp_from_metadata(std::string_view path, const struct stat& st);

// The stamp of the path itself (lstat; a final link is not followed).
// A failed lstat gives Io.
Result<FileStamp, ScanError> stat_file_stamp(std::string_view path);

// Succeeds when the path's stamp equals `expected`. A different stamp or a
// path that is no longer a regular file gives FileChanged; any other failure
// of stat_file_stamp (a vanished file) is returned unchanged.
Result<void, ScanError> ensure_file_unchanged(std::string_view path, const FileStamp& expected);

}  // namespace corvale::scan
