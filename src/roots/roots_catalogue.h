// Catalogue reads behind the root operations of the desktop state.
//
// Each read leases one read-only connection under its caller's label, runs
// one fixed statement with bound parameters and gives the lease back on
// every way out. They block: await them from a command through
// catalogue_task. Paths are native paths ('/' separated bytes); roots are
// compared with folders component by component, so a folder Music2 never
// lies inside a root Music.
//
//   auto top = co_await catalogue_task(storage, [id](const auto& pool) {
//     return read_top_root_id(pool, id, kSetDropTargetLabel);
//   });
//
// A stored root path that is not a BLOB fails with the SQLite layer's
// column-type error; a blob of odd length fails with the scan error as a
// storage error (scan::to_storage_error), whose words are "invalid scan
// configuration: invalid UTF-16 path BLOB", which storage_error_code hands
// on unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/read_pool.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::roots {

// Lease labels: the qualified names of the operations that read.
inline constexpr storage::ReadLabel kSetDropTargetLabel{
    "corvale::commands::DesktopState::set_drop_target"};
inline constexpr storage::ReadLabel kRescanRootLabel{
    "corvale::commands::DesktopState::rescan_root"};
inline constexpr storage::ReadLabel kRemoveRootLabel{
    "corvale::commands::DesktopState::remove_root_marked"};
inline constexpr storage::ReadLabel kAddRootsLabel{"corvale::commands::DesktopState::add_roots"};
inline constexpr storage::ReadLabel kListRootsLabel{"corvale::commands::list_roots"};
inline constexpr storage::ReadLabel kRemoveRootDbLabel{"corvale::commands::remove_root_db"};

using ReadPoolRef = std::shared_ptr<storage::ReadPool>;

// The top-level root of `root_id` (its parent, or itself); none when the
// root has no row.
Result<std::optional<int64_t>, storage::StorageError> read_top_root_id(const ReadPoolRef& pool,
                                                                       int64_t root_id,
                                                                       storage::ReadLabel label);

// The stored path blob of `root_id`, undecoded. No row: the no-row error
// (MEDIA_MISSING at the command).
Result<std::string, storage::StorageError> read_root_path_blob(const ReadPoolRef& pool,
                                                               int64_t root_id,
                                                               storage::ReadLabel label);

// The ids of the child roots of `root_id`, in row order.
Result<std::vector<int64_t>, storage::StorageError> read_child_root_ids(const ReadPoolRef& pool,
                                                                        int64_t root_id,
                                                                        storage::ReadLabel label);

// Every registered root folder (top-level and child), decoded, in row order.
Result<std::vector<std::string>, storage::StorageError> read_registered_root_paths(sqlite3* db);

// Whether `folder` lies inside (or is) a registered root. The first
// undecodable row fails the check unless an earlier row decided it.
Result<bool, storage::StorageError> inside_existing_root(const ReadPoolRef& pool,
                                                         std::string_view folder);
Result<bool, storage::StorageError> inside_existing_root_db(sqlite3* db, std::string_view folder);

// Whether the one product code that the names along `folder` agree on
// belongs to a work with present files in a root outside `folder`. False
// when the folder already lies inside a registered root, or has no code.
Result<bool, storage::StorageError> work_held_elsewhere(const ReadPoolRef& pool,
                                                        std::string_view folder);
Result<bool, storage::StorageError> work_held_elsewhere_db(sqlite3* db, std::string_view folder);

}  // namespace corvale::roots
