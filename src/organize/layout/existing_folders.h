// Reusing the names of folders that already exist: a rendered target
// "circle/Title" under a root that holds the folder "Circle" becomes
// "Circle/Title", so works of one circle gather in the folder the user
// already has, whatever its case.
//
//   LayoutCache cache;  // one per plan
//   for (const auto& w : works)
//     target = match_existing_folders(w.root_path, w.root_id, render_layout_path(tpl, w), cache);
//
// Folder names come from outside, so the root is listed through the
// beneath-root walk (beneath/beneath.h): no link below the root is followed,
// and only real folders (the entry's own type, links not followed) are
// matched, never a symbolic link, so a parent taken from the disk cannot
// lead out of the root. Reads the disk: call it where blocking file-system
// access is allowed.
#pragma once  // Map: docs/architecture.md#organize

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace corvale::organize::layout {

// The parent folders one plan has resolved, by (root key, comparison key of
// the rendered parent path), so every work of the plan resolves a folder the
// same way and each folder is listed once. Owned by the planner, used by one
// task at a time, dropped with the plan.
struct LayoutCache {
  std::map<std::pair<int64_t, std::string>, std::string> folders;
  // Folder listings made through this cache (each one read of a folder).
  size_t listings = 0;
};

// `target` (a relative path, names joined by '/') with each parent folder
// name written as a folder of the plan or under `root` already has it: the
// first entry of the listing whose name in Unicode lower case equals the
// rendered name in lower case; the rendered name when none matches or the
// folder cannot be listed. The last name never changes; a target without a
// parent, or whose parent is not a plain relative path (a root, an empty,
// "." or ".." component), comes back unchanged. `root_key` tells roots apart in the cache.
std::string match_existing_folders(const std::string& root, int64_t root_key, const std::string& target,
                                   LayoutCache& cache);

}  // namespace corvale::organize::layout
