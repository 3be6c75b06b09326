/*
 * Stores the drop target and removes or rescans one root, as coroutines that answer an
 * OperationResult. Removal sets a mark, removes the child roots through the same entry point,
 * waits out an overlapping scan, and then purges the row and publishes progress. Rescan looks the
 * folder up and hands it to add_roots. The scan activity, the queued paths and the drop target are
 * shared with other code through their locks, and no lock here is held across a co_await.
 */
#include "roots/root_operations.h"

#include <utility>
#include <vector>

#include "roots/root_import.h"
#include "roots/root_removal.h"
#include "roots/roots_catalogue.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/awaited.h"

namespace corvale::roots {

// Every awaited call and every lambda handed to one is made a named object
// first: GCC 12 mishandles temporaries with destructors inside a co_await
// operand.

namespace {

OperationResult fail(RootsError error) { return Err{std::move(error)}; }

// The root's folder: read, then decoded.
asio::awaitable<Result<std::string, RootsError>> root_folder(const RootsContext& state,
                                                             int64_t root_id,
                                                             storage::ReadLabel label) {
  auto read = [root_id, label](const ReadPoolRef& pool) {
    return read_root_path_blob(pool, root_id, label);
  };
  auto blob_call = storage::catalogue_task(state.storage, std::move(read));
  auto blob = co_await std::move(blob_call);
  if (!blob) co_return Err{RootsError{std::move(blob).error()}};
  auto path = scan::decode_path_blob(*blob);
  if (!path) co_return Err{RootsError{std::move(path).error()}};
  co_return std::move(path).value();
}

// Tested both ways, so it holds for equal folders and for either one inside the other: "/m/a"
// overlaps "/m", but not "/m/ab", as whole components are compared.
bool overlaps(std::string_view a, std::string_view b) {
  return scan::path_starts_with(a, b) || scan::path_starts_with(b, a);
}

// Everything after the mark; the caller takes the mark out on failure.
asio::awaitable<OperationResult> remove_marked(const RootsContext& state, int64_t root_id) {
  auto children_read = [root_id](const ReadPoolRef& pool) {
    return read_child_root_ids(pool, root_id, kRemoveRootLabel);
  };
  auto children_call = storage::catalogue_task(state.storage, std::move(children_read));
  auto children = co_await std::move(children_call);
  if (!children) co_return fail(std::move(children).error());
  // Each child gets its own mark and removes its own children first. The first failure ends the
  // loop before this root is purged; children already removed stay removed.
  for (int64_t child : *children) {
    auto removed_call = remove_root_marked(state, child);
    auto removed = co_await std::move(removed_call);
    if (!removed) co_return removed;
  }

  auto folder_call = root_folder(state, root_id, kRemoveRootLabel);
  auto folder = co_await std::move(folder_call);
  if (!folder) co_return fail(std::move(folder).error());

  const Clock::Monotonic deadline = state.clock->monotonic() + kRemovalScanWait;
  for (;;) {
    // Carries the decision out of the locked block, so that the lock is free during the sleep and
    // the scan's side can change the state.
    bool wait = false;
    {
      auto guard = state.scan_activity->lock();
      if (guard.poisoned()) co_return fail(RootsFault::ScanLock);
      if (guard->busy_path && overlaps(guard->busy_path->native(), *folder)) {
        // Removing root 3 marks 3, then its child 7. If a scan of 3 is busy over 7's folder, the
        // child's removal finds 3 marked and cancels that scan. Removing 7 alone finds 3 unmarked
        // and fails at once.
        if (!guard->removal_marks.contains(guard->running_root))
          co_return fail(RootsFault::ScanInProgressRemove);
        if (guard->cancel) guard->cancel->store(true);
        wait = true;
      }
    }
    if (!wait) break;
    // Checked after the state, so a scan that ended during the last sleep still lets the removal
    // go on.
    if (state.clock->monotonic() >= deadline) co_return fail(RootsFault::ScanInProgressRemove);
    co_await runtime::sleep_for(kRemovalPoll);
  }

  auto purged_call = remove_root_db(state.storage, root_id);
  auto purged = co_await std::move(purged_call);
  if (!purged) co_return fail(std::move(purged).error());
  state.update_progress(
      [](records::LibraryProgress& p) {
        p.root_id.reset();
        p.error.reset();
      },
      true);
  co_return OperationResult{};
}

}  // namespace

asio::awaitable<OperationResult> set_drop_target(RootsContext state,
                                                 std::optional<int64_t> root_id) {
  // Stays empty for a null id or one below 1, which clears the stored target instead of failing
  // with InvalidRoot.
  std::optional<int64_t> target;
  if (root_id && *root_id >= 1) {
    const int64_t id = *root_id;
    auto read = [id](const ReadPoolRef& pool) {
      return read_top_root_id(pool, id, kSetDropTargetLabel);
    };
    auto top_call = storage::catalogue_task(state.storage, std::move(read));
    auto top = co_await std::move(top_call);
    if (!top) co_return fail(std::move(top).error());
    target = *top;
  }
  auto guard = state.drop_target->lock();
  if (guard.poisoned()) co_return fail(RootsFault::RootLock);
  *guard = target;
  co_return OperationResult{};
}

asio::awaitable<OperationResult> remove_root_marked(RootsContext state, int64_t root_id) {
  if (root_id < 1) co_return fail(RootsFault::InvalidRoot);
  {
    auto guard = state.scan_activity->lock();
    if (guard.poisoned()) co_return fail(RootsFault::ScanLock);
    // Must come before the children are removed: their wait loop looks for this mark when the
    // running scan is this root's.
    guard->removal_marks.insert(root_id);
  }
  auto result_call = remove_marked(state, root_id);
  auto result = co_await std::move(result_call);
  if (!result) {
    auto guard = state.scan_activity->lock();
    if (!guard.poisoned()) guard->removal_marks.erase(root_id);
  }
  co_return result;
}

asio::awaitable<OperationResult> rescan_root(RootsContext state, int64_t root_id) {
  if (root_id < 1) co_return fail(RootsFault::InvalidRoot);
  auto folder_call = root_folder(state, root_id, kRescanRootLabel);
  auto folder = co_await std::move(folder_call);
  if (!folder) co_return fail(std::move(folder).error());
  {
    auto guard = state.queued_scan_paths->lock();
    if (guard.poisoned()) co_return fail(RootsFault::RootLock);
    // add_roots passes over a path already queued and still succeeds, so this check is what
    // reports ScanInProgress. The lock ends with the block because add_roots takes it too.
    for (const std::filesystem::path& queued : *guard)
      if (scan::path_equal(queued.native(), *folder)) co_return fail(RootsFault::ScanInProgress);
  }
  std::vector<std::string> paths{*folder};
  // With user_picked off the folder goes through the permission check, which it passes as a
  // registered root's own folder, and without a drop grant it is not recorded as an intake.
  auto imported_call = add_roots(state, std::move(paths), false);
  auto imported = co_await std::move(imported_call);
  if (!imported) co_return fail(std::move(imported).error());
  co_return OperationResult{};
}

}  // namespace corvale::roots
