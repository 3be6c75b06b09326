/*
 * Works out how a work can leave the library, as a plan that carries one action and the files it
 * concerns. The planner reads the work, the roots and the work's files, picks one candidate folder
 * and hands it to the decision step. That step chooses the whole root or the folder only when
 * nothing else is found there, and otherwise falls back to excluding the work's files one by one.
 * A stored path that cannot be trusted refuses the work instead of being skipped. The awaitable
 * entry point runs all of this on one leased connection inside a catalogue task.
 */
#include "roots/work_removal_plan.h"

#include <algorithm>
#include <memory>
#include <span>

#include "catalog/catalog_rows.h"
#include "catalog/code_named_title.h"
#include "catalog/generic_folders.h"
#include "storage/awaited.h"
#include "roots/removal_paths.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/statement.h"

namespace corvale::roots {

using storage::Blob;
using storage::Statement;
using storage::StorageError;

namespace {

// The second column is the relative path of a cover item's primary file, NULL when there is none.
// It serves only to form the title.
constexpr char kWorkRowSql[] =
    "SELECT w.title,(SELECT f.relative_path FROM media_item cm JOIN file_entry f ON "
    "f.media_id=cm.id AND f.is_primary=1 WHERE cm.work_id=w.id AND cm.role='cover' LIMIT 1),"
    "w.rj_code FROM work w WHERE w.id=?1";
constexpr char kRootPathsSql[] = "SELECT id,native_path FROM library_root ORDER BY id";

struct WorkRow {
  std::string title;
  std::optional<Blob> cover;
  std::optional<std::string> code;
};

Result<std::optional<WorkRow>, StorageError> read_work_row(sqlite3* db, int64_t work_id) {
  auto st = TRY(Statement::prepare(db, kWorkRowSql));
  st.bind(1, work_id);
  if (!TRY(st.step())) return std::optional<WorkRow>{};
  WorkRow row;
  row.title = TRY(st.text(0));
  row.cover = TRY(st.optional_blob(1));
  row.code = TRY(st.optional_text(2));
  return std::optional<WorkRow>(std::move(row));
}

// The native path of a stored relative path when it decodes to a plain
// relative path; none otherwise.
std::optional<std::string> trusted_relative_path(const Blob& blob) {
  auto path = scan::decode_path_blob(
      std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  // A failed decode and a path that is not plain both give none, since callers refuse the work in
  // either case.
  if (!path || !is_plain_relative_path(*path)) return std::nullopt;
  return std::move(path).value();
}

// The folder that holds every file: the first file's parent, shortened
// until each further path starts with it.
std::string common_folder(const std::vector<PlannedFile>& files) {
  // Needs at least one file; plan_work_removal checks for that before it calls.
  std::string folder(catalog::parent_path(files.front().relative_path));
  for (size_t i = 1; i < files.size(); ++i) {
    // Files already passed need no second look, because shortening the folder keeps them inside.
    // With A/B/1 and A/C/2 the folder starts as A/B and the second file cuts it to A. The loop
    // relies on the empty folder counting as a prefix of every path.
    while (!scan::path_starts_with(files[i].relative_path, folder))
      folder = std::string(catalog::parent_path(folder));
  }
  return folder;
}

// True when another root than `root_id` lies at or under `folder`.
bool other_root_under(const RootPathList& roots, int64_t root_id, std::string_view folder) {
  // Both sides are native paths, not paths relative to a root. The root itself is left out by id,
  // as it would otherwise match its own folder.
  return std::any_of(roots.begin(), roots.end(), [&](const auto& root) {
    return root.first != root_id && scan::path_starts_with(root.second, folder);
  });
}

// The folder is relative to the root; an empty one stands for the root itself.
struct Candidate {
  int64_t root_id = 0;
  std::string folder;
};

// The decision on a candidate folder (steps of the plan after the work's
// files are known).
Result<WorkRemovalPlan, StorageError> decide(sqlite3* db, int64_t work_id, std::string title,
                                             const RootPathList& roots,
                                             std::vector<PlannedFile> files,
                                             const Candidate& candidate) {
  // The root of a folder work comes from its stored location and may be absent from the decoded
  // list. Without its path no folder can be checked, so the plan stays with single files.
  const std::optional<std::string> root_path = find_root_entry(roots, candidate.root_id);
  if (!root_path)
    return build_plan_entry(work_id, std::move(title), ExcludeFiles{}, std::move(files));
  const std::string& folder = candidate.folder;
  // Also true for an empty file list, so a folder work without files can still end in RemoveRoot
  // or ExcludeFolder.
  const bool all_inside = std::all_of(files.begin(), files.end(), [&](const PlannedFile& f) {
    return f.root_id == candidate.root_id && scan::path_starts_with(f.relative_path, folder);
  });

  // The work's folder is the root itself. Foreign media, a root nested below or a file of the work
  // elsewhere each rule out removing the root.
  if (folder.empty()) {
    const bool foreign = TRY(catalog::root_has_foreign_media(db, candidate.root_id, work_id));
    const bool nested = other_root_under(roots, candidate.root_id, *root_path);
    if (all_inside && !foreign && !nested)
      return build_plan_entry(work_id, std::move(title), RemoveRoot{candidate.root_id},
                              std::move(files));
    return build_plan_entry(work_id, std::move(title), ExcludeFiles{}, std::move(files));
  }

  // A folder work's location has only been decoded so far, so this check has to precede joining it
  // to the root path.
  if (!is_plain_relative_path(folder)) return work_unsafe_error(work_id, std::move(title));
  // rel_bytes below is a view into this string, which must therefore outlive the last query that
  // uses it.
  const std::string rel_prefix = folder_prefix_blob(folder);
  const auto rel_bytes = std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(rel_prefix.data()), rel_prefix.size());
  // The same folder in two forms: the relative one goes with the root id to the file queries, the
  // native one is compared with other roots and excluded prefixes.
  const std::string native_folder = scan::path_join(*root_path, folder);
  const std::string native_prefix = folder_prefix_blob(native_folder);
  const bool foreign =
      TRY(catalog::prefix_has_foreign_media(db, candidate.root_id, rel_bytes, work_id));
  const bool nested = other_root_under(roots, candidate.root_id, native_folder);
  const bool excluded_inside = TRY(catalog::excluded_prefix_exists(
      db, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(native_prefix.data()),
                                   native_prefix.size())));
  // One failed condition is enough to fall back, and the plan then lists the work's own files, not
  // the folder's.
  if (!all_inside || foreign || nested || excluded_inside)
    return build_plan_entry(work_id, std::move(title), ExcludeFiles{}, std::move(files));

  // The folder's files: this work's and those of no work.
  std::vector<PlannedFile> folder_files;
  // These rows replace the work's file list in the plan, so files in the folder that belong to no
  // work are listed too.
  for (catalog::PrefixFileRow& row :
       TRY(catalog::read_prefix_file_rows(db, candidate.root_id, rel_bytes, work_id))) {
    std::optional<std::string> rel = trusted_relative_path(row.relative_path);
    // The decoded path is tested again by components, and one row that fails refuses the whole
    // work, not just that file.
    if (!rel || !scan::path_starts_with(*rel, folder))
      return work_unsafe_error(work_id, std::move(title));
    folder_files.push_back(PlannedFile{*root_path, std::move(*rel), row.file_id, row.media_id,
                                       candidate.root_id, row.byte_size});
  }
  return build_plan_entry(work_id, std::move(title),
                          ExcludeFolder{*root_path, folder, candidate.root_id},
                          std::move(folder_files));
}

}  // namespace

Result<RootPathList, StorageError> load_root_paths(sqlite3* db) {
  auto st = TRY(Statement::prepare(db, kRootPathsSql));
  auto rows = TRY(
      st.collect_rows([](const Statement& row) -> Result<std::pair<int64_t, Blob>, StorageError> {
        return std::make_pair(TRY(row.integer(0)), TRY(row.blob(1)));
      }));
  RootPathList roots;
  roots.reserve(rows.size());
  for (auto& [id, blob] : rows) {
    auto path = scan::decode_path_blob(
        std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
    // A root whose path does not decode is left out without an error. A work with a file in that
    // root then finds no entry for it and is refused.
    if (path) roots.emplace_back(id, std::move(path).value());
  }
  return roots;
}

std::optional<std::string> find_root_entry(const RootPathList& roots, int64_t root_id) {
  for (const auto& [id, path] : roots)
    if (id == root_id) return path;
  return std::nullopt;
}

WorkRemovalPlan build_plan_entry(int64_t work_id, std::string title, RemovalAction action,
                                 std::vector<PlannedFile> files) {
  return WorkRemovalPlan{work_id, std::move(title), std::move(files), std::move(action)};
}

// The file list is empty, so a refused plan names nothing to act on.
WorkRemovalPlan work_unsafe_error(int64_t work_id, std::string title) {
  return build_plan_entry(work_id, std::move(title), Refused{std::string(kWorkUnsafe)}, {});
}

Result<std::optional<WorkRemovalPlan>, StorageError> plan_work_removal(sqlite3* db,
                                                                       int64_t work_id) {
  // 1-2. The work row and its display title.
  std::optional<WorkRow> work = TRY(read_work_row(db, work_id));
  if (!work) return std::optional<WorkRemovalPlan>{};
  std::string title = work->cover ? catalog::title_for_code_named_media(
                                        work->title, std::span<const uint8_t>(*work->cover))
                                  : catalog::title_for_code_named_media(work->title, std::nullopt);

  // 3. The roots.
  const RootPathList roots = TRY(load_root_paths(db));

  // 4. The work's files; one untrusted path refuses the work.
  std::vector<PlannedFile> files;
  for (catalog::WorkFileRow& row : TRY(catalog::read_work_file_rows(db, work_id))) {
    std::optional<std::string> root_path = find_root_entry(roots, row.root_id);
    std::optional<std::string> rel = trusted_relative_path(row.relative_path);
    if (!root_path || !rel) return std::optional(work_unsafe_error(work_id, std::move(title)));
    files.push_back(PlannedFile{std::move(*root_path), std::move(*rel), row.file_id, row.media_id,
                                row.root_id, row.byte_size});
  }

  // 5. The candidate folder: the folder work's own folder, or the folder
  // named after the work's code that holds all its files.
  Candidate candidate;
  // The no-row error is an expected answer: the work has no folder of its own, and the folder is
  // sought from its files instead. Other errors end the planning.
  auto location = catalog::folder_work_location(db, work_id);
  if (location) {
    const Blob& blob = location->second;
    auto folder = scan::decode_path_blob(
        std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
    if (!folder) return std::optional(work_unsafe_error(work_id, std::move(title)));
    candidate = Candidate{location->first, std::move(folder).value()};
  } else if (!storage::is_no_row(location.error())) {
    return Err{std::move(location).error()};
  } else {
    // Moves title and files out through its references, so each call must be returned at once and
    // neither may be used afterwards.
    const auto exclude_files = [&] {
      return std::optional(
          build_plan_entry(work_id, std::move(title), ExcludeFiles{}, std::move(files)));
    };
    if (files.empty()) return exclude_files();
    // A candidate lies in one root, so files spread over several leave only single exclusion.
    const int64_t first_root = files.front().root_id;
    if (std::any_of(files.begin(), files.end(),
                    [&](const PlannedFile& f) { return f.root_id != first_root; }))
      return exclude_files();
    // The climb starts at the common folder itself.
    const std::string climbed =
        catalog::climb_generic_folders(scan::path_join(common_folder(files), "_"));
    // Sharing a folder is not enough; it must also carry the work's code. For Voice/X1/cd1/a and
    // Voice/X1/cd2/b the common folder is Voice/X1, the climb receives Voice/X1/_, and a work
    // without a code falls back whatever the climb returns.
    if (!work->code || !name_contains_folded(climbed, *work->code)) return exclude_files();
    candidate = Candidate{first_root, climbed};
  }

  // 6-7. The decision.
  return std::optional(
      TRY(decide(db, work_id, std::move(title), roots, std::move(files), candidate)));
}

asio::awaitable<Result<std::optional<WorkRemovalPlan>, StorageError>> plan_db(
    storage::Storage storage, int64_t work_id) {
  auto read = [work_id](const std::shared_ptr<storage::ReadPool>& pool)
      -> Result<std::optional<WorkRemovalPlan>, StorageError> {
    // The lease is held until planning returns, because every read below uses its connection.
    auto lease = TRY(storage::lease_read_connection(pool, "corvale::commands::works::plan_db"));
    return plan_work_removal(lease.connection(), work_id);
  };
  // The lambda and the call are named before the co_await for the GCC 12 reason given in
  // root_removal.cc.
  auto call = storage::catalogue_task(storage, std::move(read));
  co_return co_await std::move(call);
}

}  // namespace corvale::roots
