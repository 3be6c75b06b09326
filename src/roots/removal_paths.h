// Path tests of the work removal plan. Native paths are bytes with '/' as
// the only separator (scan::kPathSeparator); a backslash is an ordinary
// name character. Comparisons are by whole components (scan/paths.h).
//
//   is_plain_relative_path("RJ01234567 Title/mp3")      // true
//   is_plain_relative_path("../x.mp3")                   // false
//   folder_prefix_blob("Work")                           // blob of "Work/"
//   name_contains_folded("a/rj123456 title", "RJ123456") // true
#pragma once

#include <string>
#include <string_view>

namespace corvale::roots {

// True for a non-empty path whose every component is a plain name: no
// leading separator, no empty component (repeated or trailing separator),
// no "." or "..", no NUL byte.
bool is_plain_relative_path(std::string_view path);

// The path blob of `path` followed by the blob of the separator: compared
// with the first bytes of a stored blob, it finds the paths strictly under
// the folder.
std::string folder_prefix_blob(std::string_view path);

// True when the last component of `folder`, upper-cased by Unicode rules
// (bytes that are not UTF-8 read as U+FFFD), holds the upper-cased `code`
// at a place not followed by an ASCII digit. False for a folder without a
// last component or an empty code.
bool name_contains_folded(std::string_view folder, std::string_view code);

}  // namespace corvale::roots
