/*
 * Decides for each pack file whether a source copy or the installed file will serve. The finder's
 * answer wins; the pack folder is tried only without one. Success with an empty path list means
 * the file is already installed.
 */
#include "jobs/analysis/pack_file_location.h"

#include <system_error>

namespace corvale::jobs {

namespace {

// The manifest comes from outside: its names must stay inside the pack
// folder.
bool is_plain_file_name(std::string_view name) {
  // The explicit length 2 keeps the NUL in the search set; without it the view would end at "/".
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

Result<std::vector<std::filesystem::path>, PackMissing> locate_pack_file(
    const PartPathFinder& finder, const records::PackFile& file,
    const std::filesystem::path& pack_dir, const std::filesystem::path& source_dir) {
  if (auto found = finder.split_part_paths(source_dir, file)) return std::move(*found);
  if (is_plain_file_name(file.name)) {
    std::error_code ec;
    const std::filesystem::path installed = pack_dir / file.name;
    if (std::filesystem::is_regular_file(installed, ec)) {
      const uintmax_t size = std::filesystem::file_size(installed, ec);
      // A failed size query sets ec, so an unreadable file counts as missing.
      if (!ec && size == file.bytes) return std::vector<std::filesystem::path>{};
    }
  }
  return Err{PackMissing{file.name}};
}

Result<std::vector<std::vector<std::filesystem::path>>, PackMissing> locate_pack_files(
    const PartPathFinder& finder, std::span<const records::PackFile> files,
    const std::filesystem::path& pack_dir, const std::filesystem::path& source_dir) {
  std::vector<std::vector<std::filesystem::path>> located;
  located.reserve(files.size());
  // TRY returns the first PackMissing at once, discarding the lists gathered so far.
  for (const records::PackFile& file : files)
    located.push_back(TRY(locate_pack_file(finder, file, pack_dir, source_dir)));
  return located;
}

}  // namespace corvale::jobs
