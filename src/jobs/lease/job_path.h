// The native path of a claimed job's file: the library root's stored path
// joined with the file's stored relative path, both decoded from their path
// blobs (scan/path_blob.h).
//
//   std::string path = TRY(leased_file_path(root_blob, relative_blob));
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "scan/scan_error.h"

namespace corvale::jobs {

// The text of a relative path that is refused, after "invalid scan
// configuration: ".
inline constexpr std::string_view kUnsafeRelativePath = "relative path BLOB leaves its root";

// The root's path, '/', then the relative path. Errors (InvalidConfig):
// "invalid UTF-16 path BLOB" for a blob of odd length, and
// kUnsafeRelativePath for a relative path that is empty, starts at the file
// system's root, or holds an empty or ".." component or a NUL byte (joining
// it could name a file outside the root), or a root path holding a NUL.
Result<std::string, scan::ScanError> leased_file_path(std::string_view root_blob,
                                                      std::string_view relative_blob);

}  // namespace corvale::jobs
