/*
 * Plans how works move into the folder layout a template describes, and stores that plan without
 * moving a file. Each chosen work is loaded from the catalogue, its target is rendered, fitted to
 * folders that already exist and made unique, and the outcome is either move operations or a skip
 * reason. The claimed targets and the folder cache are shared by all works of a plan, so works are
 * planned strictly one after another and an earlier work keeps a name that a later one must avoid.
 * The finished plan is then written and read back as the view the caller gets.
 */
#include "organize/layout/layout_plan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <utility>

#include "base/utf8.h"
#include "beneath/beneath.h"
#include "catalog/generic_folders.h"
#include "catalog/stored_path.h"
#include "json/writer.h"
#include "organize/layout/layout_template.h"
#include "organize/layout/unpacked_archive.h"
#include "scan/path_blob.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::organize::layout {

using storage::Statement;
using storage::StorageError;

namespace {

// Empty parts are dropped, so leading, doubled and trailing separators leave no trace, and the
// empty path gives an empty list.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(scan::kPathSeparator, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A count above the number of parts joins them all; a count of 0 gives the empty path.
std::string joined(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i) out += scan::kPathSeparator;
    out += parts[i];
  }
  return out;
}

// An empty side adds no separator. Otherwise an empty first part would turn a relative path into
// one that starts with a separator.
std::string join_path(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + scan::kPathSeparator + b;
}

std::string_view bytes_of(const storage::Blob& blob) {
  return {reinterpret_cast<const char*>(blob.data()), blob.size()};
}

// True when `inner` names a place strictly below `outer`, whole components
// compared exactly as written.
bool strictly_inside(const std::string& inner, const std::string& outer) {
  const auto a = components(inner);
  const auto b = components(outer);
  // Equal paths stop here as well, so a place is not inside itself. Comparing components also
  // keeps "lib/ab" from counting as inside "lib/a", which a plain prefix test would accept.
  if (a.size() <= b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The reason a failed load skips its work with: the code of a refusal, the
// words of an undecodable value, otherwise the error's display text.
std::string load_failure_reason(const StorageError& error) {
  if (const auto* refusal = error.get_if<storage::Refusal>()) return storage::refusal_text(*refusal);
  if (const auto* undecodable = error.get_if<storage::UndecodableValue>())
    return undecodable->detail;
  return storage::to_string(error);
}

// A clock set before 1970 gives 0 instead of a negative time.
int64_t system_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

}  // namespace

// Keeps the first occurrence of each positive id in the order given: 5, 0, 5, 3 gives 5, 3. The
// order matters because target names are handed out first come, first served.
std::vector<int64_t> taken_plan_ids(const std::vector<int64_t>& ids) {
  std::vector<int64_t> out;
  std::set<int64_t> seen;
  for (const int64_t id : ids) {
    // The limit counts ids taken, not ids read, so duplicates and ids below 1 do not use it up.
    if (out.size() >= kMaxPlanWorks) break;
    if (id > 0 && seen.insert(id).second) out.push_back(id);
  }
  return out;
}

// Finds the deepest folder that holds every path, then steps up past generic folder names.
// "a/b/1.wav" and "a/b/c/2.wav" share "a/b"; if "b" counts as generic, the result is "a". The
// result is empty for no paths, for a file directly under the root, or when nothing is shared.
std::string common_path_prefix(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::vector<std::string> common;
  bool first = true;
  for (const std::string& path : paths) {
    auto parts = components(path);
    // The last part is the file's own name; left in, a work with a single file would have that
    // file as its folder.
    if (!parts.empty()) parts.pop_back();
    // A flag and not a test for an empty `common`: once one file lies directly under the root the
    // shared folder is empty, and later paths must not fill it again.
    if (first) {
      common = std::move(parts);
      first = false;
      continue;
    }
    size_t n = 0;
    while (n < common.size() && n < parts.size() && common[n] == parts[n]) ++n;
    common.resize(n);
  }
  // The climb is bounded and may end at the empty path. The name is made valid UTF-8 for the
  // lookup only; the part itself stays as it was.
  for (size_t climbed = 0; climbed < kMaxGenericLevelsClimbed && !common.empty(); ++climbed) {
    if (!catalog::is_generic_folder_name(utf8_lossy(common.back()))) break;
    common.pop_back();
  }
  return joined(common, common.size());
}

// A name is taken when this plan has already claimed it or when the disk holds it. The root id is
// part of the key, so equal relative paths under two roots do not clash.
bool target_taken(const PlannedTargets& targets, int64_t root_id, const std::string& root_path,
                  const std::string& candidate) {
  if (targets.count({root_id, path_compare_key(candidate)})) return true;
  auto root = beneath::open_root(root_path);
  if (!root) return false;
  auto parent = beneath::open_parent_beneath(root->get(), candidate);
  // A parent folder that does not exist yet cannot hold anything in the way, so the name counts as
  // free.
  if (!parent) return false;
  struct stat st {};
  // Links are not followed, so a link whose target is missing still counts: its entry occupies the
  // name.
  return ::fstatat(parent->fd.get(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<std::optional<std::string>, StorageError> accepted_work_language(sqlite3* db,
                                                                        int64_t work_id) {
  auto st = TRY(Statement::prepare(
      db,
      "SELECT e.value FROM work_evidence e WHERE e.work_id=?1 AND e.field='language' AND "
      "e.status='accepted' LIMIT 1"));
  st.bind(1, work_id);
  if (!TRY(st.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(st.text(0)));
}

// Looks for files below the prefix that belong to another work or to none. The IS NULL test is
// needed because comparing NULL with <> is never true in SQL. On blobs substr and length count
// bytes, so the prefix is matched exactly, with no wildcard characters to escape.
Result<bool, StorageError> folder_has_files(sqlite3* db, int64_t root_id, std::string_view prefix,
                                            int64_t work_id) {
  auto st = TRY(Statement::prepare(
      db,
      "SELECT EXISTS(SELECT 1 FROM file_entry f JOIN media_item m ON m.id=f.media_id WHERE "
      "f.root_id=?1 AND substr(f.relative_path,1,length(?2))=?2 AND (m.work_id IS NULL OR "
      "m.work_id<>?3))"));
  st.bind(1, root_id).bind_blob(2, prefix).bind(3, work_id);
  if (!TRY(st.step())) return false;
  return TRY(st.integer(0)) != 0;
}

// Gives none both for an unknown work and for one without present files; the planner reports the
// two alike. Files under more than one library root are a refusal.
Result<std::optional<LayoutWork>, StorageError> load_layout_work(sqlite3* db, int64_t work_id) {
  using None = std::optional<LayoutWork>;
  LayoutWork w;
  {
    auto head = TRY(Statement::prepare(
        db,
        "SELECT w.title, w.rj_code, (SELECT o.name FROM organization o WHERE "
        "o.id=w.organization_id), substr(w.release_date,1,4) FROM work w WHERE w.id=?1"));
    head.bind(1, work_id);
    if (!TRY(head.step())) return None();
    w.title = TRY(head.text(0));
    w.code = TRY(head.optional_text(1));
    w.circle = TRY(head.optional_text(2));
    w.year = TRY(head.optional_text(3));
  }
  {
    // Sorted by name, so the same cast renders the same path every time.
    auto cast = TRY(Statement::prepare(
        db,
        "SELECT p.name FROM work_credit wc JOIN contributor p ON p.id=wc.contributor_id WHERE "
        "wc.work_id=?1 AND wc.role='voice_actor' ORDER BY p.name"));
    cast.bind(1, work_id);
    w.voice_actors = TRY(cast.collect_rows([](Statement& st) { return st.text(0); }));
  }
  {
    // The highest confidence wins and the lowest id breaks a tie, which keeps the rendered path
    // stable.
    auto genre = TRY(Statement::prepare(
        db,
        "SELECT e.value FROM work_evidence e WHERE e.work_id=?1 AND e.field='genre' AND "
        "e.status='accepted' ORDER BY e.confidence_bp DESC, e.id LIMIT 1"));
    genre.bind(1, work_id);
    if (TRY(genre.step())) w.genre = TRY(genre.text(0));
  }
  w.language = TRY(accepted_work_language(db, work_id));

  struct FileRow {
    int64_t root_id = 0;
    storage::Blob root;
    storage::Blob rel;
  };
  std::vector<FileRow> rows;
  {
    auto files = TRY(Statement::prepare(
        db,
        "SELECT f.root_id, r.native_path, f.relative_path FROM media_item m JOIN file_entry f ON "
        "f.media_id=m.id AND f.state='present' JOIN library_root r ON r.id=f.root_id WHERE "
        "m.work_id=?1 ORDER BY f.relative_path"));
    files.bind(1, work_id);
    rows = TRY(files.collect_rows([](Statement& st) -> Result<FileRow, StorageError> {
      FileRow r;
      r.root_id = TRY(st.integer(0));
      r.root = TRY(st.blob(1));
      r.rel = TRY(st.blob(2));
      return r;
    }));
  }
  if (rows.empty()) return None();
  w.root_id = rows.front().root_id;
  // An operation carries a single root id, with both its paths relative to that root, so a work
  // spread over several roots cannot be expressed as moves.
  for (const FileRow& r : rows)
    if (r.root_id != w.root_id) return Err{StorageError{storage::Refusal{kMultipleRoots}}};
  w.root_path = TRY(catalog::decode_stored_path(rows.front().root));
  w.files.reserve(rows.size());
  for (const FileRow& r : rows) w.files.push_back(TRY(catalog::decode_stored_path(r.rel)));

  const std::string folder = common_path_prefix(w.files);
  // Without a common folder below the root, only the root itself holds all the files. It cannot be
  // moved, so the work is treated as shared and its files move singly.
  if (folder.empty()) {
    w.shared_folder = true;
  } else {
    const std::string prefix = scan::folder_prefix_blob(scan::encode_path_blob(folder));
    w.shared_folder = TRY(folder_has_files(db, w.root_id, prefix, work_id));
  }

  auto others = TRY(Statement::prepare(db, "SELECT native_path FROM library_root WHERE id<>?1"));
  others.bind(1, w.root_id);
  const auto roots = TRY(others.collect_rows([](Statement& st) { return st.blob(0); }));
  // Moving a folder that contains another library root would carry that root away from its
  // recorded path. With the work in "/lib/a", a root "/lib/a/b" sets the flag, while "/lib/a" or
  // "/lib/ab" does not.
  const std::string work_folder = join_path(w.root_path, folder);
  for (const storage::Blob& blob : roots) {
    auto other = scan::decode_path_blob(bytes_of(blob));
    if (!other) continue;
    if (strictly_inside(*other, work_folder)) {
      w.nested_root = true;
      break;
    }
  }
  return std::optional<LayoutWork>(std::move(w));
}

asio::awaitable<Result<std::optional<LayoutWork>, StorageError>> load(storage::Storage storage,
                                                                      int64_t work_id) {
  auto read = storage::read_on_lease(std::move(storage), "organize::layout::load",
                                     [work_id](sqlite3* db) { return load_layout_work(db, work_id); });
  co_return co_await std::move(read);
}

// Adds either operations or one skip record for the work, never both. Every destination it picks
// is also entered in `targets`, which is what keeps later works off it. A failed load skips only
// this work, so the rest of the plan goes on.
void plan_one_work(int64_t work_id, const Result<std::optional<LayoutWork>, StorageError>& loaded,
                   std::string_view tpl, PlannedTargets& targets, LayoutCache& cache,
                   std::vector<PlannedOp>& ops, std::vector<records::Skipped>& skipped) {
  if (!loaded) {
    skipped.push_back({work_id, "", load_failure_reason(loaded.error())});
    return;
  }
  if (!loaded->has_value()) {
    skipped.push_back({work_id, "", std::string(kNoFiles)});
    return;
  }
  const LayoutWork& w = **loaded;
  auto skip = [&](std::string_view reason) {
    skipped.push_back({work_id, w.title, std::string(reason)});
  };
  if (w.nested_root) return skip(kNestedLibraryFolder);
  // Must be the same computation as in load_layout_work, since `shared_folder` was judged for
  // exactly this folder.
  const std::string folder = common_path_prefix(w.files);
  const std::string target = render_layout_path(tpl, w);
  // Rejects an unusable rendered path before anything on disk is looked up with it.
  if (!beneath::is_plain_relative_path(target)) return skip(kTemplateEmpty);
  const std::string target_key = path_compare_key(target);
  const std::string folder_key = path_compare_key(folder);
  if (target_key == folder_key) return skip(kAlreadyInPlace);
  // A folder cannot move into itself, as "a" to "a/b" would. Works moved file by file are exempt,
  // because their folder stays where it is.
  if (!w.shared_folder && !folder.empty() && key_lies_inside(target_key, folder_key))
    return skip(kTargetInsideWork);

  // Existing folder names are adopted first, so that the uniqueness test and the stored path both
  // use the final spelling.
  const std::string resolved = match_existing_folders(w.root_path, w.root_id, target, cache);
  auto taken = [&](const std::string& candidate) {
    return target_taken(targets, w.root_id, w.root_path, candidate);
  };
  const std::string dest = unique_target_path(resolved, taken);
  // Claimed at once: nothing has moved on disk yet, so a later work with the same target could not
  // see the clash otherwise.
  targets.insert({w.root_id, path_compare_key(dest)});
  // A folder that holds only this work moves as a whole, in one operation.
  if (!w.shared_folder) {
    ops.push_back({"move_dir", work_id, w.root_id, folder, dest});
    // An unpacked folder takes its archive along, so that the scan knows it
    // as unpacked where it lands; when that name is taken the archive stays.
    if (auto archive = unpacked_archive_of(w.root_path, folder)) {
      const std::string archive_dest = companion_archive_path(dest, *archive);
      if (!taken(archive_dest)) {
        targets.insert({w.root_id, path_compare_key(archive_dest)});
        ops.push_back({"move_file", work_id, w.root_id, *archive, archive_dest});
      }
    }
    return;
  }
  // In a shared folder each file moves alone and keeps its path below the common folder. With the
  // folder "a/b" the depth is 2, so "a/b/cd1/1.wav" lands at "cd1/1.wav" under `dest`.
  const size_t depth = components(folder).size();
  for (const std::string& file : w.files) {
    const auto parts = components(file);
    // The min keeps the start iterator in range should a path have fewer parts than the folder.
    std::vector<std::string> below(parts.begin() + static_cast<std::ptrdiff_t>(std::min(depth, parts.size())),
                                   parts.end());
    const std::string candidate = join_path(dest, joined(below, below.size()));
    // Files whose comparison keys are equal would collide in the new folder, so each file gets a
    // name of its own and claims it.
    const std::string file_dest = unique_target_path(candidate, taken);
    targets.insert({w.root_id, path_compare_key(file_dest)});
    ops.push_back({"move_file", work_id, w.root_id, file, file_dest});
  }
}

// Stores the batch row first, since the operations refer to its id. An empty `ops` still leaves a
// batch, whose note tells why works were skipped.
Result<int64_t, StorageError> write_layout_plan(sqlite3* db, std::string_view tpl,
                                                std::string_view note,
                                                const std::vector<PlannedOp>& ops, int64_t now_ms) {
  auto batch = TRY(Statement::prepare(
      db, "INSERT INTO organize_batch(created_ms,template,state,note) VALUES(?1,?2,'planned',?3)"));
  batch.bind(1, now_ms).bind(2, tpl).bind(3, note);
  TRY(batch.run());
  // Has to be read before the operations go in, as each further insert on this connection replaces
  // the last row id.
  const int64_t batch_id = sqlite3_last_insert_rowid(db);
  auto op = TRY(Statement::prepare(
      db,
      "INSERT INTO organize_op(batch_id,seq,kind,work_id,root_id,from_rel,to_rel) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7)"));
  int64_t seq = 0;
  for (const PlannedOp& o : ops) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    op.reset();
    op.bind(1, batch_id)
        .bind(2, seq++)
        .bind(3, std::string_view(o.kind))
        .bind(4, o.work_id)
        .bind(5, o.root_id)
        .bind_blob(6, std::string_view(scan::encode_path_blob(o.from)))
        .bind_blob(7, std::string_view(scan::encode_path_blob(o.to)));
    TRY(op.run());
  }
  return batch_id;
}

// The template and the ids are checked before any read or write, so a refusal at this stage leaves
// no batch behind. Works that cannot be planned do not fail the call; they end up in the note.
asio::awaitable<Result<BatchView, StorageError>> plan_layout(storage::Storage storage,
                                                             std::vector<int64_t> ids,
                                                             std::string tpl) {
  if (auto bad = check_layout_template(tpl))
    co_return Err{StorageError{storage::Refusal{template_error_code(*bad)}}};
  const std::vector<int64_t> taken = taken_plan_ids(ids);
  if (taken.empty()) co_return Err{StorageError{storage::Refusal{kNoWorks}}};

  std::vector<PlannedOp> planned;
  std::vector<records::Skipped> skipped;
  PlannedTargets targets;
  LayoutCache cache;
  // Each load is awaited before the next starts, because planning a work depends on the targets
  // and cached folders of those before it.
  for (const int64_t id : taken) {
    auto read = load(storage, id);
    const auto loaded = co_await std::move(read);
    plan_one_work(id, loaded, tpl, targets, cache, planned, skipped);
  }
  json::Writer note_writer;
  records::write_skipped(note_writer, skipped);
  std::string note = note_writer.take();

  // The step owns copies of its data and only reads them, so running it again would write the same
  // plan; only the time is taken afresh on each run.
  auto step = [tpl, note = std::move(note), planned = std::move(planned)](sqlite3* db) {
    return write_layout_plan(db, tpl, note, planned, system_now_ms());
  };
  // Storage is passed without a move here because the read-back below still needs it.
  auto write = storage::catalogue_write_again(storage, std::move(step), kPlanWriteBudget);
  const auto batch_id = co_await std::move(write);
  if (!batch_id) co_return Err{batch_id.error()};
  // Reading the stored rows back gives the caller the same view that a later call of batch()
  // builds.
  auto view = batch(std::move(storage), *batch_id);
  co_return co_await std::move(view);
}

}  // namespace corvale::organize::layout
