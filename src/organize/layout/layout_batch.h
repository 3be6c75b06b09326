// The read side of the layout journal (organize_batch, organize_op): one
// batch as the user sees it, the recent batches, a batch's operations with
// their paths decoded for the moves, and a batch's state.
//
//   auto view = co_await batch(storage, id);     // BATCH_MISSING when no such batch
//   auto list = co_await batches(storage);       // the 30 highest ids, highest first
//   auto steps = co_await ops(storage, id);      // seq order; empty for no batch
//
// Everything only reads, each on one leased read connection on a blocking
// task; nothing touches the disk. States and texts pass through as stored.
// The view shows paths as text (an undecodable blob as "", an empty path as
// "."), so it never fails on a path; the op list is what moves are made
// from, so it fails on a blob that does not decode.
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/interface_payloads.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::organize::layout {

inline constexpr std::string_view kBatchMissing = "BATCH_MISSING";
// The reason of a note record naming a folder work whose files the batch
// left in more than one folder: the work stays with the folder that holds
// most of its tracks.
inline constexpr std::string_view kFolderWorkSplit = "FOLDER_WORK_SPLIT";
inline constexpr size_t kBatchHistoryRows = 30;

struct BatchMove {
  int64_t seq = 0;
  std::string kind;
  int64_t work_id = 0;  // 0 when the work was deleted
  std::string title;    // "" when the work was deleted
  std::string from;     // display text of the relative source
  std::string to;       // display text of the relative target
  std::string state;
  std::optional<std::string> error;
  friend bool operator==(const BatchMove&, const BatchMove&) = default;
};

struct BatchView {
  int64_t batch_id = 0;
  std::string template_text;
  std::string state;
  std::vector<BatchMove> moves;           // seq ascending
  std::vector<records::Skipped> skipped;  // from the note
  // Folder works the batch left split over several folders (reason
  // kFolderWorkSplit), from the note.
  std::vector<records::Skipped> split;
  friend bool operator==(const BatchView&, const BatchView&) = default;
};

struct BatchSummary {
  int64_t batch_id = 0;
  int64_t created_ms = 0;
  std::string template_text;
  std::string state;
  int64_t moves = 0;
  int64_t done = 0;
  friend bool operator==(const BatchSummary&, const BatchSummary&) = default;
};

// One operation as a move runs it; paths are native, from and to relative
// to root.
struct LayoutOp {
  int64_t id = 0;
  std::string kind;
  int64_t root_id = 0;
  std::string root;
  std::string from;
  std::string to;
  std::string state;
  friend bool operator==(const LayoutOp&, const LayoutOp&) = default;
};

// A path blob as text: its UTF-16 units with every unpaired surrogate shown
// as U+FFFD; "." for the empty blob; "" for a blob of odd length.
std::string path_blob_display_text(std::string_view blob);

// The Skipped records of a batch note: a JSON array whose elements are
// objects with the keys work_id, title and reason (any order, other keys
// ignored) or arrays of those three values. Anything else gives the empty
// list, never an error. The records of split folder works are among them.
std::vector<records::Skipped> read_batch_note(std::string_view note);

// The reads on one connection.
Result<BatchView, storage::StorageError> read_batch_view(sqlite3* db, int64_t batch_id);
Result<std::vector<BatchSummary>, storage::StorageError> read_batch_history(sqlite3* db);
Result<std::vector<LayoutOp>, storage::StorageError> read_layout_ops(sqlite3* db,
                                                                     int64_t batch_id);
// The batch's state, or none when there is no such batch.
Result<std::optional<std::string>, storage::StorageError> read_batch_state(sqlite3* db,
                                                                           int64_t batch_id);

// The same reads, each on its own read lease on a blocking task.
asio::awaitable<Result<BatchView, storage::StorageError>> batch(storage::Storage storage,
                                                                int64_t batch_id);
asio::awaitable<Result<std::vector<BatchSummary>, storage::StorageError>> batches(
    storage::Storage storage);
asio::awaitable<Result<std::vector<LayoutOp>, storage::StorageError>> ops(storage::Storage storage,
                                                                          int64_t batch_id);
asio::awaitable<Result<std::optional<std::string>, storage::StorageError>> batch_state(
    storage::Storage storage, int64_t batch_id);

}  // namespace corvale::organize::layout
