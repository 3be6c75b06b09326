#include "commands/works/excluded_folders.h"

#include <memory>
#include <utility>

#include "commands/catalogue_task.h"
#include "commands/roots_errors.h"
#include "commands/works/entry_attributes.h"
#include "roots/root_import.h"
#include "roots/root_operations.h"
#include "runtime/blocking.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"

namespace corvale::commands {

using roots::load_root_paths;
using storage::StorageError;

namespace {

constexpr char kExcludedRowsSql[] =
    "SELECT rowid,native_path,added_ms FROM excluded_root ORDER BY added_ms DESC,rowid DESC "
    "LIMIT 100000";
constexpr char kExclusionPathSql[] = "SELECT native_path FROM excluded_root WHERE rowid=?1";
constexpr char kDeleteExclusionSql[] = "DELETE FROM excluded_root WHERE rowid=?1";

using ReadPoolRef = std::shared_ptr<storage::ReadPool>;

Result<ExcludedRead, StorageError> read_exclusions(sqlite3* db) {
  auto st = TRY(storage::Statement::prepare(db, kExcludedRowsSql));
  auto rows = TRY(storage::collect_rows(st.get(), storage::next_id_blob_id_row));
  ExcludedRead read;
  read.rows.reserve(rows.size());
  for (auto& [id, blob, added_ms] : rows)
    read.rows.push_back(ExcludedRow{id, std::string(blob.begin(), blob.end()), added_ms});
  read.roots = TRY(load_root_paths(db));
  return read;
}

Result<RestoreRead, StorageError> read_restore(sqlite3* db, int64_t id) {
  auto st = TRY(storage::Statement::prepare(db, kExclusionPathSql));
  st.bind(1, id);
  RestoreRead read;
  if (TRY(st.step())) {
    const storage::Blob blob = TRY(st.blob(0));
    read.path_blob = std::string(blob.begin(), blob.end());
  }
  read.roots = TRY(load_root_paths(db));
  return read;
}

// What a restore does once its checks have passed.
struct RescanRoot {
  int64_t root_id = 0;
};
struct ImportFolder {
  std::string path;
};
struct NoAction {};
using RestoreAction = std::variant<RescanRoot, ImportFolder, NoAction>;

// The kind of a path on disk, examined on the blocking pool; a task that
// failed gives its text.
asio::awaitable<Result<EntryKind, WorksError>> examine(std::string path) {
  try {
    auto call = runtime::run_blocking([path = std::move(path)] { return read_entry_kind(path); });
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{WorksError{WorksMessage{e.what()}}};
  }
}

}  // namespace

asio::awaitable<Result<ExcludedRead, StorageError>> excluded_db(storage::Storage storage) {
  auto read = [](const ReadPoolRef& pool) -> Result<ExcludedRead, StorageError> {
    auto lease = TRY(storage::lease_read_connection(pool, "corvale::commands::works::excluded_db"));
    return read_exclusions(lease.connection());
  };
  auto call = catalogue_task(storage, std::move(read));
  co_return co_await std::move(call);
}

asio::awaitable<Result<RestoreRead, StorageError>> restore_db(storage::Storage storage,
                                                              int64_t id) {
  auto read = [id](const ReadPoolRef& pool) -> Result<RestoreRead, StorageError> {
    auto lease = TRY(storage::lease_read_connection(pool, "corvale::commands::works::restore_db"));
    return read_restore(lease.connection(), id);
  };
  auto call = catalogue_task(storage, std::move(read));
  co_return co_await std::move(call);
}

asio::awaitable<Result<void, StorageError>> delete_exclusion(const DesktopState& state,
                                                             int64_t id) {
  auto remove = [id](sqlite3* db) -> Result<bool, StorageError> {
    auto st = TRY(storage::Statement::prepare(db, kDeleteExclusionSql));
    st.bind(1, id);
    TRY(st.run());
    return true;
  };
  auto call = catalogue_write(state.storage, std::move(remove));
  auto done = co_await std::move(call);
  if (!done) co_return Err{std::move(done).error()};
  co_return Result<void, StorageError>{};
}

std::optional<int64_t> innermost_root(std::string_view path, const RootPathList& roots) {
  std::optional<int64_t> best;
  size_t best_depth = 0;
  for (const auto& [id, root] : roots) {
    if (!lies_inside(path, root)) continue;
    const size_t depth = scan::path_components(root).size();
    if (!best || depth >= best_depth) {
      best = id;
      best_depth = depth;
    }
  }
  return best;
}

asio::awaitable<Result<std::vector<ExcludedEntry>, WorksError>> list_excluded(DesktopState state) {
  auto read_call = excluded_db(state.storage);
  auto read = co_await std::move(read_call);
  if (!read) co_return Err{WorksError{std::move(read).error()}};
  try {
    auto job = [read = std::move(read).value()]() mutable {
      return excluded_entries(std::move(read.rows), read.roots, kInsideRootLimit);
    };
    auto entries_call = runtime::run_blocking(std::move(job));
    co_return co_await std::move(entries_call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{WorksError{WorksMessage{e.what()}}};
  }
}

asio::awaitable<Result<bool, WorksError>> restore_excluded(DesktopState state, int64_t id) {
  // 1-3. The row and the roots, on one lease.
  auto read_call = restore_db(state.storage, id);
  auto read = co_await std::move(read_call);
  if (!read) co_return Err{WorksError{std::move(read).error()}};
  if (!read->path_blob) co_return Err{WorksError{WorksFault::ExcludedMissing}};

  // 4. The stored path.
  auto decoded = scan::decode_path_blob(*read->path_blob);
  if (!decoded) co_return Err{WorksError{WorksMessage{scan::to_string(decoded.error())}}};
  std::string path = std::move(decoded).value();

  // 5-6. The action: rescan the innermost root, import a folder outside
  // every root, or only lift the exclusion of anything else.
  RestoreAction action = NoAction{};
  bool delete_row = true;
  if (auto root = innermost_root(path, read->roots)) {
    action = RescanRoot{*root};
  } else {
    auto kind_call = examine(path);
    auto kind = co_await std::move(kind_call);
    if (!kind) co_return Err{std::move(kind).error()};
    if (*kind == EntryKind::Missing) co_return Err{WorksError{WorksFault::ExcludedGone}};
    if (*kind == EntryKind::Directory) {
      action = ImportFolder{std::move(path)};
      delete_row = false;  // the import lifts it when it adds the folder
    }
  }

  // 7. The deletion is committed before any scan can start.
  if (delete_row) {
    auto deleted_call = delete_exclusion(state, id);
    auto deleted = co_await std::move(deleted_call);
    if (!deleted) co_return Err{WorksError{std::move(deleted).error()}};
  }

  // 8. The action.
  bool taken = false;
  if (const auto* rescan = std::get_if<RescanRoot>(&action)) {
    auto rescan_call = roots::rescan_root(roots_context(state), rescan->root_id);
    taken = (co_await std::move(rescan_call)).ok();
  } else if (auto* folder = std::get_if<ImportFolder>(&action)) {
    // The folder comes from the catalogue's own exclusion list, not from
    // the interface, and the user asked for it back: it is imported as a
    // picked folder, whose import lifts its exclusion.
    std::vector<std::string> paths{std::move(folder->path)};
    auto imported_call =
        roots::import_paths(roots_context(state), std::move(paths), /*user_picked=*/true);
    auto imported = co_await std::move(imported_call);
    if (!imported) co_return Err{WorksError{roots_command_error(std::move(imported).error())}};
    taken = true;
  }

  // 9.
  publish_library_progress(state);
  co_return taken;
}

}  // namespace corvale::commands
