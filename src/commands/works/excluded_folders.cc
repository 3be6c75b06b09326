#include "commands/works/excluded_folders.h"

#include <utility>

#include "commands/roots_errors.h"
#include "commands/scan_errors.h"
#include "commands/works/entry_attributes.h"
#include "roots/exclusions.h"
#include "roots/root_import.h"
#include "roots/root_operations.h"
#include "runtime/blocking.h"
#include "scan/path_blob.h"
#include "scan/paths.h"

namespace corvale::commands {

namespace {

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
    co_return Err{WorksError{CommandError{codes::TASK_FAILED, e.what()}}};
  }
}

}  // namespace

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

asio::awaitable<Result<std::vector<ExcludedEntry>, WorksError>> list_excluded(
    storage::Storage storage) {
  auto read_call = roots::excluded_db(storage);
  auto read = co_await std::move(read_call);
  if (!read) co_return Err{WorksError{std::move(read).error()}};
  try {
    auto job = [read = std::move(read).value()]() mutable {
      return excluded_entries(std::move(read.rows), read.roots, kInsideRootLimit);
    };
    auto entries_call = runtime::run_blocking(std::move(job));
    co_return co_await std::move(entries_call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{WorksError{CommandError{codes::TASK_FAILED, e.what()}}};
  }
}

asio::awaitable<Result<bool, WorksError>> restore_excluded(roots::RootsContext context,
                                                           LibraryProgressPublisher progress,
                                                           int64_t id) {
  // 1-3. The row and the roots, on one lease.
  auto read_call = roots::restore_db(context.storage, id);
  auto read = co_await std::move(read_call);
  if (!read) co_return Err{WorksError{std::move(read).error()}};
  if (!read->path_blob) co_return Err{WorksError{WorksFault::ExcludedMissing}};

  // 4. The stored path.
  auto decoded = scan::decode_path_blob(*read->path_blob);
  if (!decoded) co_return Err{WorksError{scan_command_error(decoded.error())}};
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
    auto deleted_call = roots::delete_exclusion(context.storage, id);
    auto deleted = co_await std::move(deleted_call);
    if (!deleted) co_return Err{WorksError{std::move(deleted).error()}};
  }

  // 8. The action.
  bool taken = false;
  if (const auto* rescan = std::get_if<RescanRoot>(&action)) {
    auto rescan_call = roots::rescan_root(context, rescan->root_id);
    taken = (co_await std::move(rescan_call)).ok();
  } else if (auto* folder = std::get_if<ImportFolder>(&action)) {
    // The folder comes from the catalogue's own exclusion list, not from
    // the interface, and the user asked for it back: it is imported as a
    // picked folder, whose import lifts its exclusion.
    std::vector<std::string> paths{std::move(folder->path)};
    auto imported_call = roots::import_paths(context, std::move(paths), /*user_picked=*/true);
    auto imported = co_await std::move(imported_call);
    if (!imported) co_return Err{WorksError{roots_command_error(std::move(imported).error())}};
    taken = true;
  }

  // 9.
  publish_library_progress(progress);
  co_return taken;
}

}  // namespace corvale::commands
