// The per-user temporary folder: "<TMPDIR or /tmp>/com.quillory.organizer-<uid>",
// mode 0700, for files that must not be planted or redirected by another
// user (converted audio copies, frame files, markers).
//
//   auto dir = TRY(user_temp_dir());   // created on first use
//
// An existing entry is accepted only when lstat shows a directory (not a
// link) owned by the caller's user with no group or other permissions;
// anything else is an error, never repaired.
#pragma once

#include <string>

#include "base/result.h"

namespace corvale {

// Makes the folder when missing and checks it; the error names the folder
// and the reason.
Result<std::string, Error> user_temp_dir();

// The folder's path without touching the file system.
std::string user_temp_dir_path();

}  // namespace corvale
