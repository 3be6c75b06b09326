// Native path helpers shared by the scan code: component-wise comparison,
// joining and stripping. Native paths are bytes; only '/' separates
// components (a backslash is an ordinary character). Empty components (from
// repeated or trailing separators) and "." components are ignored when paths
// are compared, as the file system ignores them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::scan {

// The components of a path; an absolute path starts with the component "/".
std::vector<std::string_view> path_components(std::string_view path);

// The components joined by single '/' (absolute paths keep their leading
// '/'): equal for paths that compare equal component by component.
std::string normalize_path(std::string_view path);

// True when `path` starts with every component of `prefix` (equal paths too).
bool path_starts_with(std::string_view path, std::string_view prefix);

// True when both name the same components.
bool path_equal(std::string_view a, std::string_view b);

// `path` relative to `prefix`, components joined by '/'; none when `path`
// does not start with `prefix`; "" when they are equal.
std::optional<std::string> path_strip_prefix(std::string_view path, std::string_view prefix);

// `base` joined with `rel` by one '/'.
std::string path_join(std::string_view base, std::string_view rel);

// The parent folder (text up to the last separator); none for "/", for a
// path without a separator and for an empty path.
std::optional<std::string> path_parent(std::string_view path);

// Component-wise ordering (a folder sorts before everything inside it).
int path_compare(std::string_view a, std::string_view b);

}  // namespace corvale::scan
