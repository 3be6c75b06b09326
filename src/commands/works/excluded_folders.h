// Listing and restoring excluded folders and files: the bodies of the
// commands list_excluded and restore_excluded.
//
// list_excluded reads the exclusions (newest first, at most 100000) and the
// library roots on one read lease (roots/exclusions.h), gives the lease back, and
// builds the entries in a blocking task of their own (excluded_entries.h).
//
// restore_excluded brings one exclusion's path back into the library:
//   - inside one or more roots: the exclusion is deleted and committed, then
//     the innermost root (most components; among equals the highest id) is
//     rescanned; the answer is whether the rescan was taken (a refused one,
//     such as SCAN_IN_PROGRESS, answers false and keeps the row deleted);
//   - outside every root, a folder that is no symbolic link: it is imported
//     as a new root, and the import lifts the exclusion; answers true;
//   - outside every root, a file or link: the exclusion is deleted; false.
// The library progress is published after each of these, except after a
// failed import.
//
//   auto listed = co_await list_excluded(catalogue);                 // vector<ExcludedEntry>
//   auto taken = co_await restore_excluded(roots, progress, 12);  // true / false
//
// Errors (WorksError): a catalogue failure (STORAGE_ERROR: ...), and for
// the restore ExcludedMissing (no such row: any id, 0 and negative ones
// included), the path blob's refusal "SCAN_CONFIG: invalid UTF-16 path
// BLOB", ExcludedGone (outside every root and not on disk; the row stays),
// the failed delete, the import's own error (the row stays), or
// "TASK_FAILED: <what>" for a file-system task that threw. Every failure
// returns at once with nothing published.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "commands/works/excluded_entries.h"
#include "commands/works/works_errors.h"
#include "storage/storage.h"

namespace corvale::commands {

// The innermost root that `path` lies strictly inside: most components,
// then the last in the list (the highest id). None when it lies in none.
std::optional<int64_t> innermost_root(std::string_view path, const RootPathList& roots);

asio::awaitable<Result<std::vector<ExcludedEntry>, WorksError>> list_excluded(
    storage::Storage storage);

// The rescan or import runs over `context`; `progress` is published at the end.
asio::awaitable<Result<bool, WorksError>> restore_excluded(roots::RootsContext context,
                                                           LibraryProgressPublisher progress,
                                                           int64_t id);

}  // namespace corvale::commands
