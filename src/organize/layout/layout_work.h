// One work as the folder layout sees it, and the one case-insensitive form
// of a path with which the layout compares places.
//
//   if (path_compare_key(planned) == path_compare_key(on_disk)) ...  // same place
//   if (key_lies_inside(path_compare_key(p), path_compare_key(folder))) ...
//
// Paths follow the Linux path model of path blobs (scan/path_blob.h): only
// '/' separates components and a backslash is a name character; names are
// bytes, and bytes that are not UTF-8 stand for lone UTF-16 surrogates.
// Everything here is pure and thread-safe.
#pragma once  // Map: docs/architecture.md#organize

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::organize::layout {

// What the planner reads for one work; the template renders the first
// seven fields, the planner decides with the rest. Lives for the planning
// of one work.
struct LayoutWork {
  std::string title;
  std::optional<std::string> code;      // the store product code
  std::optional<std::string> circle;    // the work's organisation name
  std::optional<std::string> year;      // first four characters of the release date
  std::vector<std::string> voice_actors;  // credited voice actors, ordered by name
  std::optional<std::string> genre;     // the accepted genre of highest confidence
  std::optional<std::string> language;  // one accepted language
  // The work's present files, relative to the root, in the byte order of
  // their stored path blobs.
  std::vector<std::string> files;
  int64_t root_id = 0;    // the library root that holds all those files
  std::string root_path;  // that root's native path
  // The work folder is the root itself, or the root holds a file under the
  // work folder that belongs to no work or to another work.
  bool shared_folder = false;
  // Another library root lies strictly inside the work folder.
  bool nested_root = false;
};

// The comparison key of a native path (relative or absolute): components
// split at '/' only, repeated separators counted once, a trailing one
// ignored, "." components dropped except a leading one, ".." kept; a leading
// '/' is the root component "/". Each component becomes text (every code
// unit that is not valid UTF-16, which is every byte that is not UTF-8,
// turns into U+FFFD) in full Unicode lower case (final sigma included); the
// components are joined with '/'. Two paths name the same place when their
// keys are equal.
std::string path_compare_key(std::string_view path);

// True when the components of `outer_key` are a leading run of those of
// `key` (equal keys too). Both are keys from path_compare_key; whole
// components compare, so "a/b" lies inside "a" and "ab" does not.
bool key_lies_inside(std::string_view key, std::string_view outer_key);

}  // namespace corvale::organize::layout
