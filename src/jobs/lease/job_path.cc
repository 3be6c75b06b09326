/*
 * Decodes both stored paths, refuses a relative path whose text could climb out of the root, and
 * joins the two.
 */
#include "jobs/lease/job_path.h"

#include "scan/path_blob.h"

namespace corvale::jobs {

namespace {

bool stays_below_root(std::string_view rel) {
  if (rel.empty() || rel.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t end = rel.find(scan::kPathSeparator, start);
    const std::string_view part =
        rel.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A leading, doubled or trailing separator yields an empty part, so "/a" and "a/" are refused.
    // "a/../b" fails at its second part, while "a/..b" passes because only the exact name ".."
    // climbs.
    if (part.empty() || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

Result<std::string, scan::ScanError> leased_file_path(std::string_view root_blob,
                                                      std::string_view relative_blob) {
  std::string root = TRY(scan::decode_path_blob(root_blob));
  const std::string rel = TRY(scan::decode_path_blob(relative_blob));
  if (!stays_below_root(rel) || root.find('\0') != std::string::npos) {
    return Err{scan::ScanError{scan::InvalidConfig{std::string(kUnsafeRelativePath)}}};
  }
  // A root of "/" already ends in the separator and gets no second one.
  if (!root.empty() && root.back() != scan::kPathSeparator) root.push_back(scan::kPathSeparator);
  return root + rel;
}

}  // namespace corvale::jobs
