// The folder-work planner: decides without the catalogue which content
// folder each present file belongs to, which files stay out (those of a
// work with a product code and those whose path names a code), which
// folders become folder works, their track order, their cover and their
// name. Pure computation; the reconciliation runs it on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::catalog {

// One present primary file of a reconciled root.
struct FolderFileRow {
  std::string root_path;      // the root's native folder path
  std::string relative_path;  // the file's path below the root, '/' separated
  std::string kind;           // "audio", "video" or "image"
  int64_t root_id = 0;
  int64_t media_id = 0;
  bool has_code_work = false;  // its media item belongs to a non-folder work
};

// One planned folder work.
struct FolderPlan {
  int64_t root_id = 0;
  std::string folder;              // below the root; empty for the root itself
  std::string name;                // the folder's last component (the root's for an empty folder)
  // Audio and video in the track order of catalog::track_order_less (main
  // tracks, then bonus folders; folder, disc, the number the name starts
  // with, natural name), never empty.
  std::vector<int64_t> media_ids;
  std::optional<int64_t> cover;
  // The disc of each track (catalog::path_disc_number), in media_ids order;
  // empty when no track lies in a disc folder.
  std::vector<std::optional<int64_t>> discs;
  friend bool operator==(const FolderPlan&, const FolderPlan&) = default;
};

// The plans of all given rows, ordered by root id, then by folder
// (component by component, bytewise). Never fails.
std::vector<FolderPlan> plan_folder_links(const std::vector<FolderFileRow>& rows);

// The title and circle of a folder work named `name`: the cleaned title,
// else the cleaned circle, else the trimmed name, else "Untitled"; the
// circle as clean_work_title gives it.
struct FolderWorkTitle {
  std::string title;
  std::optional<std::string> circle;
  friend bool operator==(const FolderWorkTitle&, const FolderWorkTitle&) = default;
};
FolderWorkTitle folder_work_title(std::string_view name);

// Orders two root-relative folders component by component, each compared
// by its bytes (a folder before everything inside it).
bool folder_path_less(std::string_view a, std::string_view b);

}  // namespace corvale::catalog
