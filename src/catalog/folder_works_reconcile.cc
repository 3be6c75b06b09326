#include "catalog/folder_works_reconcile.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

#include "catalog/generic_folders.h"
#include "catalog/layout_origins.h"
#include "catalog/stored_path.h"
#include "scan/path_blob.h"
#include "storage/statement.h"

namespace corvale::catalog::folder_works {

using storage::Statement;

namespace {

using storage::StorageError;

bool is_directory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& root, std::string_view relative) {
  if (relative.empty()) return root;
  std::string out = root;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(relative);
  return out;
}

constexpr storage::ReadLabel kLabel = "corvale::catalog::folder_works::reconcile";

// How often one write of the run is sent before its overrun ends the run.
constexpr int kWriteTries = 3;

// Sends the write `closure` and waits for it. A write that overran its time
// budget was rolled back whole and changed nothing; on a loaded machine the
// next try usually fits, so it is sent again (up to kWriteTries in all)
// rather than leaving the folders after it without their works until the
// next scan.
template <class F>
auto write_with_retries(const storage::Storage& storage, const F& closure)
    -> decltype(storage::write_transaction(storage, closure).wait()) {
  for (int tries = 1;; ++tries) {
    auto written = storage::write_transaction(storage, closure).wait();
    if (written.ok() || !written.error().template is<storage::DeadlineExceeded>() ||
        tries >= kWriteTries)
      return written;
  }
}

Result<FolderLinkMap, StorageError> read_folder_links(sqlite3* db, const std::string& roots_json) {
  auto stmt = TRY(Statement::prepare(
      db,
      "SELECT m.id,m.work_id FROM media_item m JOIN folder_work w ON w.work_id=m.work_id "
      "WHERE w.root_id IN (SELECT value FROM json_each(?1))"));
  stmt.bind(1, std::string_view(roots_json));
  FolderLinkMap links;
  while (TRY(stmt.step())) links[stmt.column_int64(0)] = stmt.column_int64(1);
  return links;
}

// Where the folder works of the reachable roots are.
Result<FolderWorkPlaces, StorageError> read_folder_places(sqlite3* db, const std::string& roots_json) {
  auto stmt = TRY(Statement::prepare(
      db, "SELECT work_id,root_id,relative_path FROM folder_work WHERE root_id IN (SELECT value FROM json_each(?1))"));
  stmt.bind(1, std::string_view(roots_json));
  FolderWorkPlaces places;
  while (TRY(stmt.step())) {
    std::span<const uint8_t> blob = stmt.column_blob(2);
    places[stmt.column_int64(0)] = {stmt.column_int64(1), std::vector<uint8_t>(blob.begin(), blob.end())};
  }
  return places;
}


// One read of the run on a lease of its own, on the catalogue's pool.
template <class T, class Read>
Result<T, StorageError> read_leased(const storage::Storage& storage, Read read) {
  return storage::run_storage_task(storage,
                                   [read](const std::shared_ptr<storage::ReadPool>& pool) -> Result<T, StorageError> {
                                     auto lease = TRY(storage::lease_read_connection(pool, kLabel));
                                     return read(lease.connection());
                                   })
      .get();
}

std::string last_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Where each planned file is: media id -> (root path, relative path).
using FilePlaces = std::unordered_map<int64_t, std::pair<std::string, std::string>>;

// The name a plan's folder had before the standing layout moves: the last
// component of the folder's origin when a folder move reached it; else,
// when file moves reached its tracks, the folder their first track came
// from (the root's own name for the top of the root); else the plan's own.
std::string origin_folder_name(const StandingMoves& standing, const FolderPlan& plan,
                               const std::vector<uint8_t>& folder_blob, const FilePlaces& places) {
  if (standing.empty()) return plan.name;
  const std::string blob(folder_blob.begin(), folder_blob.end());
  if (!plan.folder.empty()) {
    const std::string origin = origin_path_blob(standing, plan.root_id, blob);
    if (origin != blob) {
      auto decoded = scan::decode_path_blob(origin);
      if (decoded.ok() && !decoded->empty()) return last_name(*decoded);
    }
  }
  if (plan.media_ids.empty()) return plan.name;
  auto place = places.find(plan.media_ids.front());
  if (place == places.end()) return plan.name;
  const auto& [root_path, rel] = place->second;
  const std::string rel_blob = scan::encode_path_blob(rel);
  const std::string origin = origin_path_blob(standing, plan.root_id, rel_blob);
  if (origin == rel_blob) return plan.name;
  auto decoded = scan::decode_path_blob(origin);
  const std::string_view below = std::string_view(rel).substr(plan.folder.empty() ? 0 : plan.folder.size() + 1);
  if (!decoded.ok() || !decoded->ends_with(below)) return plan.name;
  std::string folder = decoded->substr(0, decoded->size() - below.size());
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder.empty() ? last_name(root_path) : last_name(folder);
}

}  // namespace

std::map<size_t, int64_t> moved_folder_works(const std::vector<FolderPlan>& plans, const FolderLinkMap& old_links,
                                             const FolderWorkPlaces& places) {
  using Place = std::pair<int64_t, std::vector<uint8_t>>;
  std::set<Place> planned;
  for (const FolderPlan& plan : plans) planned.insert({plan.root_id, encode_stored_path(plan.folder)});
  std::set<Place> held;
  for (const auto& [work, place] : places) held.insert(place);
  // (media count, plan index, work id) of every plan without a folder work
  // and every folder work of its media whose own folder has no plan.
  struct Candidate {
    size_t count;
    size_t plan;
    int64_t work;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < plans.size(); ++i) {
    const FolderPlan& plan = plans[i];
    if (held.count({plan.root_id, encode_stored_path(plan.folder)})) continue;
    std::map<int64_t, size_t> counts;
    auto count = [&](int64_t media) {
      auto link = old_links.find(media);
      if (link != old_links.end()) ++counts[link->second];
    };
    for (int64_t media : plan.media_ids) count(media);
    if (plan.cover) count(*plan.cover);
    for (const auto& [work, n] : counts) {
      auto place = places.find(work);
      if (place == places.end() || place->second.first != plan.root_id) continue;
      if (planned.count(place->second)) continue;
      candidates.push_back({n, i, work});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.count > b.count; });
  std::map<size_t, int64_t> out;
  std::set<int64_t> taken;
  for (const Candidate& c : candidates) {
    if (out.count(c.plan) || taken.count(c.work)) continue;
    out[c.plan] = c.work;
    taken.insert(c.work);
  }
  return out;
}

FolderLinkMap kept_folder_links(const std::vector<FolderPlan>& plans, const FolderLinkMap& old_links,
                                const FolderWorkPlaces& places, const std::map<size_t, int64_t>& moved) {
  std::set<std::pair<int64_t, std::vector<uint8_t>>> held;
  for (const auto& [work, place] : places) held.insert(place);
  FolderLinkMap kept;
  for (size_t i = 0; i < plans.size(); ++i) {
    const FolderPlan& plan = plans[i];
    if (moved.count(i) || held.count({plan.root_id, encode_stored_path(plan.folder)})) continue;
    auto keep = [&](int64_t media) {
      auto link = old_links.find(media);
      if (link != old_links.end() && places.count(link->second)) kept[media] = link->second;
    };
    for (int64_t media : plan.media_ids) keep(media);
    if (plan.cover) keep(*plan.cover);
  }
  return kept;
}

FolderLinkMap unplanned_folder_links(const std::vector<FolderPlan>& plans, const std::set<int64_t>& present_media,
                                     const FolderLinkMap& old_links, const FolderWorkPlaces& places) {
  std::set<int64_t> planned;
  for (const FolderPlan& plan : plans) {
    planned.insert(plan.media_ids.begin(), plan.media_ids.end());
    if (plan.cover) planned.insert(*plan.cover);
  }
  FolderLinkMap kept;
  for (const auto& [media, work] : old_links)
    if (places.count(work) && present_media.count(media) && !planned.count(media)) kept[media] = work;
  return kept;
}

Result<FolderRows, StorageError> read_folder_rows(sqlite3* db, std::optional<int64_t> root_filter) {
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> root_blobs;
  {
    auto roots = TRY(
        Statement::prepare(db,
                           "SELECT id,native_path FROM library_root WHERE access_state='available' "
                           "AND (?1 IS NULL OR id=?1)"));
    roots.bind(1, root_filter);
    while (TRY(roots.step())) {
      const int64_t id = roots.column_int64(0);
      std::span<const uint8_t> blob = roots.column_blob(1);
      root_blobs.emplace_back(id, std::vector<uint8_t>(blob.begin(), blob.end()));
    }
  }
  FolderRows out;
  auto files = TRY(Statement::prepare(
      db,
      "SELECT f.relative_path,m.id,m.kind,"
      "m.work_id IS NOT NULL AND m.work_id NOT IN (SELECT work_id FROM folder_work) "
      "FROM file_entry f JOIN media_item m ON m.id=f.media_id "
      "WHERE f.root_id=?1 AND f.is_primary=1 AND f.state='present'"));
  for (const auto& [root_id, blob] : root_blobs) {
    const std::string root_path = TRY(decode_stored_path(blob));
    files.reset();
    files.bind(1, root_id);
    while (TRY(files.step())) {
      FolderFileRow row;
      row.root_path = root_path;
      row.relative_path = TRY(decode_stored_path(files.column_blob(0)));
      row.media_id = files.column_int64(1);
      row.kind = std::string(files.column_text(2));
      row.root_id = root_id;
      row.has_code_work = files.column_int64(3) != 0;
      out.rows.push_back(std::move(row));
    }
    out.roots.emplace_back(root_id, root_path);
  }
  return out;
}

PreparedPlans prepare_folder_plans(const FolderRows& input) {
  PreparedPlans out;
  std::map<int64_t, std::string> reachable;
  for (const auto& [id, path] : input.roots) {
    if (is_directory(path)) {
      out.reachable_roots.push_back(id);
      reachable.emplace(id, path);
    }
  }
  std::map<std::pair<int64_t, std::string>, bool> folder_exists;
  std::vector<FolderFileRow> kept;
  for (const FolderFileRow& row : input.rows) {
    auto root = reachable.find(row.root_id);
    if (root == reachable.end()) continue;
    std::string parent(parent_path(row.relative_path));
    auto key = std::make_pair(row.root_id, parent);
    auto cached = folder_exists.find(key);
    if (cached == folder_exists.end())
      cached = folder_exists.emplace(key, is_directory(join(root->second, parent))).first;
    if (cached->second) kept.push_back(row);
  }
  for (const FolderFileRow& row : kept) out.present_media.insert(row.media_id);
  out.plans = plan_folder_links(kept);
  return out;
}

std::vector<FolderAssignment> folder_assignments(const FolderPlan& plan) {
  std::vector<FolderAssignment> out;
  out.reserve(plan.media_ids.size() + 1);
  for (size_t i = 0; i < plan.media_ids.size(); ++i) {
    const std::optional<int64_t> disc = i < plan.discs.size() ? plan.discs[i] : std::nullopt;
    out.push_back({"track", plan.media_ids[i], static_cast<int64_t>(i + 1), disc});
  }
  if (plan.cover) out.push_back({"cover", *plan.cover, std::nullopt, std::nullopt});
  return out;
}

std::vector<std::pair<size_t, size_t>> batch_ranges(size_t count) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t start = 0; start < count; start += folder_batch_size)
    out.emplace_back(start, std::min(count, start + folder_batch_size));
  return out;
}

std::string json_id_array(const std::vector<int64_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += std::to_string(ids[i]);
  }
  out.push_back(']');
  return out;
}

Result<FolderReconcileReport, StorageError> reconcile(const storage::Storage& storage,
                                                      std::optional<int64_t> root_filter) {
  FolderReconcileReport report;
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  if (!clock) clock = system_clock();

  // 1. Rows, on one read lease.
  FolderRows rows =
      TRY(read_leased<FolderRows>(storage, [root_filter](sqlite3* db) { return read_folder_rows(db, root_filter); }));

  // A folder that a standing layout moved or renamed keeps the title its
  // own name gave before the layout; where its files were is kept only
  // while some layout stands.
  const StandingMoves standing =
      TRY(read_leased<StandingMoves>(storage, [root_filter](sqlite3* db) { return standing_moves_of_roots(db, root_filter); }));
  FilePlaces file_places;
  if (!standing.empty())
    for (const FolderFileRow& row : rows.rows)
      file_places.emplace(row.media_id, std::make_pair(row.root_path, row.relative_path));

  // 2. Planning on the blocking pool (directory tests and the code matcher).
  PreparedPlans prepared =
      TRY(storage::run_storage_task(
              storage,
              [rows = std::move(rows)](const std::shared_ptr<storage::ReadPool>&)
                  -> Result<PreparedPlans, StorageError> { return prepare_folder_plans(rows); })
              .get());

  // 3-4. The old links of the reachable roots.
  const std::string roots_json = json_id_array(prepared.reachable_roots);
  FolderLinkMap old_links =
      TRY(read_leased<FolderLinkMap>(storage, [roots_json](sqlite3* db) { return read_folder_links(db, roots_json); }));

  // Folder works whose files the catalogue moved (a layout moves file
  // entries, never media items) keep their identity: a plan of a folder
  // without a work takes the work its media belong to, when that work's own
  // folder has no plan any more, instead of a new work.
  const FolderWorkPlaces places =
      TRY(read_leased<FolderWorkPlaces>(storage, [roots_json](sqlite3* db) { return read_folder_places(db, roots_json); }));
  const std::map<size_t, int64_t> moved = moved_folder_works(prepared.plans, old_links, places);
  // The media a move split off from their folder work stay with it: the
  // work lives on in the folder that holds most of its tracks, and a folder
  // of such files alone makes no new work.
  FolderLinkMap kept = kept_folder_links(prepared.plans, old_links, places, moved);
  kept.merge(unplanned_folder_links(prepared.plans, prepared.present_media, old_links, places));

  // 5. Plan writes, 32 assignments per transaction.
  FolderLinkMap new_links = kept;
  for (size_t plan_index = 0; plan_index < prepared.plans.size(); ++plan_index) {
    FolderPlan plan = prepared.plans[plan_index];
    if (!kept.empty()) {
      std::erase_if(plan.media_ids, [&](int64_t media) { return kept.count(media) != 0; });
      if (plan.cover && kept.count(*plan.cover)) plan.cover.reset();
      if (plan.media_ids.empty()) continue;
    }
    std::optional<int64_t> follows;
    if (auto m = moved.find(plan_index); m != moved.end()) follows = m->second;
    const std::vector<uint8_t> folder_blob = encode_stored_path(plan.folder);
    const FolderWorkTitle named = folder_work_title(origin_folder_name(standing, plan, folder_blob, file_places));
    const std::vector<FolderAssignment> assignments = folder_assignments(plan);
    std::optional<int64_t> work_id;
    for (const auto& [start, end] : batch_ranges(assignments.size())) {
      std::vector<FolderAssignment> batch(assignments.begin() + static_cast<ptrdiff_t>(start),
                                          assignments.begin() + static_cast<ptrdiff_t>(end));
      const int64_t root_id = plan.root_id;
      const std::optional<int64_t> moved_work = work_id ? std::nullopt : follows;
      FolderPlanWrite written =
          TRY(write_with_retries(
              storage,
              [clock, work_id, root_id, folder_blob, named, moved_work,
               batch = std::move(batch)](sqlite3* tx) -> Result<FolderPlanWrite, StorageError> {
                if (moved_work) TRY(move_folder_work(tx, *moved_work, root_id, folder_blob));
                return apply_folder_plan(tx, *clock, work_id, root_id, folder_blob, named.title,
                                         named.circle, batch);
              }));
      work_id = written.work_id;
      report.linked += written.changed;
      for (int64_t media_id : written.media_ids) new_links[media_id] = written.work_id;
    }
    ++report.folders;
  }

  // 6. Clear the links no plan holds, 32 pairs per transaction.
  const std::vector<std::pair<int64_t, int64_t>> stale = stale_folder_links(old_links, new_links);
  for (const auto& [start, end] : batch_ranges(stale.size())) {
    std::vector<std::pair<int64_t, int64_t>> batch(stale.begin() + static_cast<ptrdiff_t>(start),
                                                   stale.begin() + static_cast<ptrdiff_t>(end));
    report.unlinked +=
        TRY(write_with_retries(
            storage,
            [clock, batch = std::move(batch)](sqlite3* tx) -> Result<uint64_t, StorageError> {
              return unlink_stale_folder_media(tx, *clock, batch);
            }));
  }

  // 7. Delete the folder works left without media.
  const std::string delete_json = json_id_array(prepared.reachable_roots);
  report.removed =
      TRY(write_with_retries(storage, [delete_json](sqlite3* tx) -> Result<uint64_t, StorageError> {
        return delete_empty_folder_works(tx, delete_json);
      }));
  return report;
}

}  // namespace corvale::catalog::folder_works
