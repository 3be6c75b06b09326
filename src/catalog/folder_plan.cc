/*
 * Groups file rows by content folder and turns each group that holds audio or video into one plan
 * with ordered tracks, a cover and a name. plan_folder_links goes over the rows twice, first to
 * learn which roots have tracks in real folders, then to fill a map keyed by root and folder. That
 * map's order, given by folder_path_less, is also the order of the plans returned.
 * folder_work_title is a separate step that turns a folder name into a title and circle.
 */
#include "catalog/folder_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "base/utf8.h"
#include "catalog/cover_choice.h"
#include "catalog/generic_folders.h"
#include "catalog/natural_order.h"
#include "catalog/path_parts.h"
#include "catalog/product_code.h"
#include "catalog/track_place.h"
#include "catalog/work_identity.h"
#include "catalog/work_title.h"
#include "scan/media_kind.h"
#include "text/unicode.h"

namespace corvale::catalog {

namespace {

bool is_track_kind(std::string_view kind) { return kind == "audio" || kind == "video"; }

// An empty side gives the other side unchanged, and a root that already ends in '/' gets no second
// one: "/m/" and "a.mp3" give "/m/a.mp3".
std::string join_path(std::string_view root, std::string_view relative) {
  if (root.empty()) return std::string(relative);
  if (relative.empty()) return std::string(root);
  std::string out(root);
  if (out.back() != '/') out.push_back('/');
  out.append(relative);
  return out;
}

struct GroupKey {
  int64_t root_id;
  std::string folder;
  bool operator<(const GroupKey& other) const {
    if (root_id != other.root_id) return root_id < other.root_id;
    return folder_path_less(folder, other.folder);
  }
};

}  // namespace

// Comparing whole strings would not do, since a space sorts before '/': "a b" would come before
// "a/c", separating "a" from its subfolders. By components, "a" is the shorter prefix of both and
// "a/c" sorts before "a b".
bool folder_path_less(std::string_view a, std::string_view b) {
  const std::vector<PathPart> pa = split_path(a);
  const std::vector<PathPart> pb = split_path(b);
  const size_t n = std::min(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    // A nameless component (the root) sorts before a named one.
    if (pa[i].has_name != pb[i].has_name) return !pa[i].has_name;
    const int c = pa[i].name.compare(pb[i].name);
    if (c != 0) return c < 0;
  }
  return pa.size() < pb.size();
}

std::vector<FolderPlan> plan_folder_links(const std::vector<FolderFileRow>& rows) {
  // Roots that hold audio or video in real folders.
  std::set<int64_t> foldered_roots;
  // This pass must finish before any grouping, because the row that marks a root may come after
  // the root's loose files. Rows of code works count here too.
  for (const FolderFileRow& row : rows) {
    if (scan::is_apple_double_path(row.relative_path)) continue;
    if (is_track_kind(row.kind) && !climb_generic_folders(row.relative_path).empty())
      foldered_roots.insert(row.root_id);
  }

  std::map<GroupKey, std::vector<const FolderFileRow*>> groups;
  for (const FolderFileRow& row : rows) {
    // An AppleDouble companion that an older scan took in is neither a
    // track nor a cover.
    if (row.has_code_work || scan::is_apple_double_path(row.relative_path)) continue;
    if (!is_track_kind(row.kind) && row.kind != "image") continue;
    // The root's path is part of the test, so a code in the root's own folder name keeps out every
    // file below it.
    const std::string full = join_path(row.root_path, row.relative_path);
    if (!path_code_evidence(std::string_view(full), std::span<const OcrLineView>{}).empty())
      continue;
    std::string folder = climb_generic_folders(row.relative_path);
    // Files that climb up to the root itself form a plan only when no track of that root has a
    // folder of its own.
    if (folder.empty() && foldered_roots.count(row.root_id) != 0) continue;
    // The groups hold pointers into rows, which must stay unchanged until the plans are built.
    groups[GroupKey{row.root_id, std::move(folder)}].push_back(&row);
  }

  std::vector<FolderPlan> plans;
  for (auto& [key, members] : groups) {
    std::vector<const FolderFileRow*> tracks;
    for (const FolderFileRow* row : members)
      if (is_track_kind(row->kind)) tracks.push_back(row);
    // A folder of images alone makes no plan.
    if (tracks.empty()) continue;

    // One order with the work's track list (list_tracks sorts by the same
    // rule), so the numbers given below count up along the list.
    std::vector<std::pair<PlacedTrack, const FolderFileRow*>> placed;
    placed.reserve(tracks.size());
    for (const FolderFileRow* t : tracks) {
      PlacedTrack p;
      p.place = track_place(t->relative_path, key.folder);
      p.track_number = stem_track_number(t->relative_path);
      p.id = t->media_id;
      placed.emplace_back(std::move(p), t);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
      return track_order_less(a.first, b.first);
    });

    const FolderFileRow* cover = nullptr;
    for (const FolderFileRow* image : members) {
      if (image->kind != "image") continue;
      // The first image is the cover to beat, so a folder with any image gets a cover, however low
      // its rank.
      if (cover == nullptr) {
        cover = image;
        continue;
      }
      // Front before back and bonus images, cover names before other
      // names, the work's own folder before its subfolders; then name
      // order and media id, so the earliest of equals stays.
      const CoverRank ri = cover_rank(image->relative_path);
      const CoverRank rc = cover_rank(cover->relative_path);
      bool better = false;
      if (ri != rc) {
        better = better_cover(ri, rc);
      } else if (int c = natural_name_cmp(image->relative_path, cover->relative_path); c != 0) {
        better = c < 0;
      } else {
        better = image->media_id < cover->media_id;
      }
      if (better) cover = image;
    }

    FolderPlan plan;
    plan.root_id = key.root_id;
    plan.folder = key.folder;
    // A group exists only once a row was pushed into it, so front() is valid, and its members
    // share one root.
    const std::string_view last = key.folder.empty() ? path_file_name(members.front()->root_path)
                                                     : path_file_name(key.folder);
    // Only the display name is converted; plan.folder keeps its bytes, as they identify the
    // folder.
    plan.name = utf8_lossy(last);
    bool any_disc = false;
    for (const auto& [p, t] : placed) {
      plan.media_ids.push_back(t->media_id);
      plan.discs.push_back(p.place.disc);
      any_disc = any_disc || p.place.disc.has_value();
    }
    // Discs {1, none, 2} stay as they are, one entry per track; {none, none} becomes an empty
    // list.
    if (!any_disc) plan.discs.clear();
    if (cover != nullptr) plan.cover = cover->media_id;
    plans.push_back(std::move(plan));
  }
  return plans;
}

FolderWorkTitle folder_work_title(std::string_view name) {
  CleanedTitle cleaned = clean_work_title(name);
  FolderWorkTitle out;
  if (cleaned.title) {
    out.title = *cleaned.title;
  } else if (cleaned.circle) {
    // The circle then serves as the title and is still returned as the circle.
    out.title = *cleaned.circle;
  } else {
    out.title = std::string(text::trim_white_space(name));
    if (out.title.empty()) out.title = "Untitled";
  }
  out.circle = cleaned.circle;
  return out;
}

}  // namespace corvale::catalog
