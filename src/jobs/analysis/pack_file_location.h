// Where the files of a translation pack lie: for each file of a pack's
// manifest, a complete local copy in the source tree (whole, or in numbered
// parts ".001", ".002", ... that add up to its size), or else the installed
// file in the pack folder with the expected size.
//
//   auto located = locate_pack_files(finder, manifest.files, pack_dir, source_dir);
//   if (!located.ok()) report("PACK_MISSING", located.error().file);
//
// The search of the source tree belongs to the translation engine
// (PartPathFinder); these functions only order the answers.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/pack_spec.h"

namespace corvale::jobs {

// The code of the translation engine's pack error for a file that is
// nowhere to be found.
inline constexpr std::string_view kPackMissingCode = "PACK_MISSING";

// The file that could not be located: the entry's `name`.
struct PackMissing {
  std::string file;
  friend bool operator==(const PackMissing&, const PackMissing&) = default;
};

// Finds a pack file in a source tree: the path of a file named like the
// entry with its size, or the numbered parts of it in order whose sizes add
// up to it; nothing when neither is there.
class PartPathFinder {
 public:
  virtual ~PartPathFinder() = default;
  virtual std::optional<std::vector<std::filesystem::path>> split_part_paths(
      const std::filesystem::path& source_dir, const records::PackFile& file) const = 0;
};

// One entry: the finder's answer when it has one; otherwise an empty list
// when `pack_dir`/`name` is a file of exactly `bytes` bytes; otherwise
// PackMissing. A name that is not a plain file name (empty, "." or "..", or
// holding a path separator) is never looked up in the pack folder.
Result<std::vector<std::filesystem::path>, PackMissing> locate_pack_file(
    const PartPathFinder& finder, const records::PackFile& file,
    const std::filesystem::path& pack_dir, const std::filesystem::path& source_dir);

// Every entry in order, stopping at the first that cannot be located.
Result<std::vector<std::vector<std::filesystem::path>>, PackMissing> locate_pack_files(
    const PartPathFinder& finder, std::span<const records::PackFile> files,
    const std::filesystem::path& pack_dir, const std::filesystem::path& source_dir);

}  // namespace corvale::jobs
