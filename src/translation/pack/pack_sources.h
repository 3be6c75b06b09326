// Finding a pack file in a folder the user chose: the file itself, or its
// numbered parts ("model.gguf.001", ".002", ...) whose sizes add up to it.
//
//   if (auto parts = split_part_paths("/home/u/Downloads", file)) {
//     for (const PartPath& p : *parts) ...   // in the order to join them
//   }
//
// The walk never follows a symbolic link below the chosen folder and never
// takes a link or a folder as a candidate; it looks at the chosen folder and
// down to four levels below it, at the first 10,000 results of the walk
// (entries and entries it could not read alike), parents before their
// contents, in the order the file system lists them. Names are compared
// after converting them to text (ill-formed sequences become U+FFFD).
//
// PackPartFinder hands the same search to the jobs module's pack-file
// location (jobs::locate_pack_files), which adds the pack folder fallback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "jobs/analysis/pack_file_location.h"
#include "records/pack_spec.h"

namespace corvale::translation {

inline constexpr size_t kPartWalkMaxDepth = 4;
inline constexpr size_t kPartWalkMaxResults = 10'000;
inline constexpr unsigned kMaxPartNumber = 999;

struct PartPath {
  std::filesystem::path path;
  uint64_t bytes = 0;
  friend bool operator==(const PartPath&, const PartPath&) = default;
};

// The first answer of the walk, in walk order: a regular file named
// `file.name` of exactly `file.bytes` bytes, or a regular file named
// `file.name` + ".001" that starts a run of parts in its folder (".001" up
// to ".999", ending before the first number that is missing or not a
// regular file) whose sizes add up to `file.bytes`. None when the walk ends
// without one. When `folder` itself is a symbolic link, the folder it names
// is walked.
std::optional<std::vector<PartPath>> split_part_paths(const std::filesystem::path& folder,
                                                      const records::PackFile& file);

// split_part_paths behind the jobs module's finder interface (paths only).
class PackPartFinder final : public jobs::PartPathFinder {
 public:
  std::optional<std::vector<std::filesystem::path>> split_part_paths(
      const std::filesystem::path& source_dir, const records::PackFile& file) const override;
};

}  // namespace corvale::translation
