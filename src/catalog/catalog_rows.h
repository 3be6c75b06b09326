// Row readers shared by the root listing, album grouping, track renumbering
// and the work removal plan. They run on a connection the caller holds (a
// leased read connection, or the writer's connection inside the caller's
// transaction for the renumbering), one statement at a time, and write
// nothing. Path columns come back as raw path blobs.
//
// Every collection gives all rows or the first error (a failed step, or a
// column that is NULL where required or of another storage class).
//
//   auto roots = TRY(read_root_rows(lease.connection()));
//   auto paths = TRY(root_paths(roots));   // the native path of each root
//   bool shared = TRY(root_has_foreign_media(db, root_id, work_id));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::catalog {

using storage::Blob;
using storage::StorageError;

struct RootRow {
  int64_t id = 0;
  std::string display_name;
  bool available = false;
  Blob native_path;
  std::optional<int64_t> parent_root_id;
  friend bool operator==(const RootRow&, const RootRow&) = default;
};

struct LooseMediaRow {
  int64_t root_id = 0;
  Blob relative_path;
  int64_t media_id = 0;
  std::string kind;
  std::string display_name;
  std::optional<std::string> ocr_code;
  friend bool operator==(const LooseMediaRow&, const LooseMediaRow&) = default;
};

struct TrackNameRow {
  int64_t media_id = 0;
  std::string display_name;
  std::optional<int64_t> track_number;
  friend bool operator==(const TrackNameRow&, const TrackNameRow&) = default;
};

struct WorkFileRow {
  int64_t file_id = 0;
  int64_t media_id = 0;
  int64_t root_id = 0;
  Blob relative_path;
  int64_t byte_size = 0;
  friend bool operator==(const WorkFileRow&, const WorkFileRow&) = default;
};

struct PrefixFileRow {
  int64_t file_id = 0;
  int64_t media_id = 0;
  Blob relative_path;
  int64_t byte_size = 0;
  friend bool operator==(const PrefixFileRow&, const PrefixFileRow&) = default;
};

// Per-row readers of the statements below (the current row of `st`).
Result<RootRow, StorageError> list_roots_row_step(const storage::Statement& st);
Result<LooseMediaRow, StorageError> group_cover_albums_row_step(const storage::Statement& st);
Result<TrackNameRow, StorageError> track_numbers_row_step(const storage::Statement& st);
Result<WorkFileRow, StorageError> work_removal_row_step(const storage::Statement& st);
Result<PrefixFileRow, StorageError> work_removal_row_step_b(const storage::Statement& st);

// Every library root, ascending id.
Result<std::vector<RootRow>, StorageError> read_root_rows(sqlite3* db);

// The native path of each root, in order. A path blob of odd length stops
// the walk with the coded error "invalid scan configuration: invalid UTF-16
// path BLOB", which the command layer passes on unprefixed.
Result<std::vector<std::string>, StorageError> root_paths(const std::vector<RootRow>& roots);

// Media without a work whose primary file is present, images and audio,
// with the best OCR code of an active run (highest confidence, not
// rejected) or none. Unordered.
Result<std::vector<LooseMediaRow>, StorageError> read_loose_media_rows(sqlite3* db);

// The tracks (audio and video, role 'track') of a local album, whatever
// their file state, unordered.
Result<std::vector<TrackNameRow>, StorageError> read_track_name_rows(sqlite3* db, int64_t work_id);

// Every file entry of every media item of the work, ascending file id.
Result<std::vector<WorkFileRow>, StorageError> read_work_file_rows(sqlite3* db, int64_t work_id);

// The root id and relative path of the work's folder work; the database
// layer's no-row error when it has none.
Result<std::pair<int64_t, Blob>, StorageError> folder_work_location(sqlite3* db, int64_t work_id);

// True when the root holds a file of an item of no work or of another work,
// or another root names it as its parent.
Result<bool, StorageError> root_has_foreign_media(sqlite3* db, int64_t root_id, int64_t work_id);

// True when a file of the root whose relative path begins with `prefix`
// (bytes of a path blob) belongs to another work; files of no work do not
// count.
Result<bool, StorageError> prefix_has_foreign_media(sqlite3* db, int64_t root_id,
                                                    std::span<const uint8_t> prefix,
                                                    int64_t work_id);

// True when the stored path of some excluded root begins with `prefix`.
Result<bool, StorageError> excluded_prefix_exists(sqlite3* db, std::span<const uint8_t> prefix);

// The file entries of the root under `prefix` that belong to the work or to
// no work, ascending file id.
Result<std::vector<PrefixFileRow>, StorageError> read_prefix_file_rows(
    sqlite3* db, int64_t root_id, std::span<const uint8_t> prefix, int64_t work_id);

}  // namespace corvale::catalog
