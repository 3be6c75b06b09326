// Folder-work records: the catalogue side of folder works. Finds or creates
// the work of a content folder, writes a plan's roles and track numbers
// onto media items (never taking one from a work that is not a folder
// work), works out which earlier folder links a new set of plans no longer
// holds, clears them, and deletes folder works left without media.
//
// Every function runs inside the caller's write transaction (the writer's
// connection within BEGIN IMMEDIATE); the reconciliation wraps each call in
// its own write_transaction, so an error rolls the whole batch back.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

// One entry of a plan batch: a track with its position (from 1) and the
// disc of its disc folder, or the cover without either.
struct FolderAssignment {
  std::string role;  // "track" or "cover"
  int64_t media_id = 0;
  std::optional<int64_t> track_number;
  std::optional<int64_t> disc_number;
  friend bool operator==(const FolderAssignment&, const FolderAssignment&) = default;
};

// Media id -> folder work id.
using FolderLinkMap = std::unordered_map<int64_t, int64_t>;

// The folder work of (root, folder blob), created ('other', 'local',
// 'folder') when there is none; an existing one is retitled while its
// metadata source is 'folder' and its state 'local'. A non-empty circle is
// attached when the work has none. Returns the work id.
Result<int64_t, storage::StorageError> link_folder_work(sqlite3* tx, int64_t root_id,
                                                        std::span<const uint8_t> folder_blob,
                                                        std::string_view title,
                                                        const std::optional<std::string>& circle);

// Points the folder work `work_id` of `root_id` at `folder_blob`, unless
// another folder work of the root holds that folder; its files moved there.
Result<void, storage::StorageError> move_folder_work(sqlite3* tx, int64_t work_id, int64_t root_id,
                                                     std::span<const uint8_t> folder_blob);

struct FolderPlanWrite {
  int64_t work_id = 0;
  uint64_t changed = 0;            // media rows this batch changed
  std::vector<int64_t> media_ids;  // batch media that belong to the work afterwards
};

// One batch of a plan: the work (found or created through link_folder_work
// when `work_id` is absent), then each assignment in order (work, role,
// track and disc number). A media item moves only from no work or a folder
// work; a row that already holds the work, role and numbers is left
// unwritten.
Result<FolderPlanWrite, storage::StorageError> apply_folder_plan(
    sqlite3* tx, const Clock& clock, std::optional<int64_t> work_id, int64_t root_id,
    std::span<const uint8_t> folder_blob, std::string_view title,
    const std::optional<std::string>& circle, std::span<const FolderAssignment> batch);

// The pairs of the old map that the new map does not hold (no entry for the
// media id, or another work), in the old map's iteration order.
std::vector<std::pair<int64_t, int64_t>> stale_folder_links(const FolderLinkMap& old_links,
                                                            const FolderLinkMap& new_links);

// Clears each (media, work) link whose media item still belongs to that
// work: no work, role 'main', no track number. Returns the rows changed.
Result<uint64_t, storage::StorageError> unlink_stale_folder_media(
    sqlite3* tx, const Clock& clock, std::span<const std::pair<int64_t, int64_t>> pairs);

// Deletes the folder works of the roots in `root_ids_json` (a JSON array of
// integers) that no media item refers to, unless the user has made rows for
// the work (credits, shelf entries, subtitle projects, user evidence such as
// own tags): such a work stays, without media. Returns the works deleted.
Result<uint64_t, storage::StorageError> delete_empty_folder_works(sqlite3* tx,
                                                                  std::string_view root_ids_json);

}  // namespace corvale::catalog
