// The rows of excluded_root as the entries that list_excluded shows.
//
// excluded_entries takes the rows newest first, as excluded_db reads them,
// and the library roots, and makes one ExcludedEntry a row: the stored path
// decoded, whether it lies strictly inside a root, what the file system says
// of it (entry_attributes.h) and its shown name and path. A row whose blob
// does not decode is dropped. Rows inside a root are listed while the
// inside-root budget lasts and dropped after it, so only the newest of them
// show; rows outside every root are always listed. Dropped rows cost no
// file-system access. Never fails.
//
//   auto entries = excluded_entries(std::move(rows), roots, kInsideRootLimit);
//   json::to_json(entries);
//   // [{"id":3,"name":"RJ01 Title","path":"/lib/RJ01 Title","added_ms":1700000000000,
//   //   "is_file":false,"exists":true,"inside_root":true}]
//
// Paths compare by whole components, case-sensitively (scan/paths.h): a
// path equal to a root (also with a trailing separator) is not inside it.
// The shown texts come from the stored UTF-16 units, each unpaired surrogate
// (a byte that is not UTF-8 in a Linux name) shown as one U+FFFD.
//
// Blocking (one lstat a kept row); run it off the asynchronous threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "roots/exclusions.h"
#include "roots/work_removal_plan.h"

namespace corvale::commands {

using roots::ExcludedRow;
using roots::kExcludedListLimit;
using roots::RootPathList;

// Entries inside a library root listed by one listing.
inline constexpr int64_t kInsideRootLimit = 500;

struct ExcludedEntry {
  int64_t id = 0;
  std::string name;  // last component of `path`, or all of it when it has none
  std::string path;  // display_path of the stored path
  int64_t added_ms = 0;
  bool is_file = false;
  bool exists = false;
  bool inside_root = false;
  friend bool operator==(const ExcludedEntry&, const ExcludedEntry&) = default;
};
CORVALE_JSON_RECORD(ExcludedEntry, "ExcludedEntry", CORVALE_FIELD(id), CORVALE_FIELD(name),
                    CORVALE_FIELD(path), CORVALE_FIELD(added_ms), CORVALE_FIELD(is_file),
                    CORVALE_FIELD(exists), CORVALE_FIELD(inside_root));

std::vector<ExcludedEntry> excluded_entries(std::vector<ExcludedRow> rows,
                                            const RootPathList& roots, int64_t inside_budget);

// True when `path` starts with every component of `root` and has more.
bool lies_inside(std::string_view path, std::string_view root);

// The shown text of a stored path blob: its UTF-16 units as text, paired
// surrogates as their code point and each unpaired one as U+FFFD. Linux
// paths have no verbatim (\\?\) forms to simplify, so the shown path is
// the stored one.
std::string display_path(std::string_view path_blob);

// The last name of a shown path, or the whole path when it ends in no name
// (empty, "/", a trailing "..").
std::string display_name(std::string_view shown_path);

}  // namespace corvale::commands
