// The records of the subtitle-queue statements, their row readers and the
// details shown for a queue row's work.
//
// Each reader advances its statement by one row and maps the columns by
// position: the record, none at the end of the rows, or the storage error
// (a failed step, a column of another storage class, NULL where the record
// has no optional).
//
//   while (auto row = TRY(queue_row_step(st))) rows.push_back(*row);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "storage/statement.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::translation::requests {

// A track being transcribed or translated now; progress_a and progress_b
// are the statement's (duration and transcribed end, or lines done and
// total).
struct RunningTrackRow {
  int64_t id = 0;
  std::optional<int64_t> work_id;
  std::string title;
  std::optional<int64_t> track_number;
  std::optional<int64_t> disc_number;
  std::optional<int64_t> progress_a;
  std::optional<int64_t> progress_b;
  friend bool operator==(const RunningTrackRow&, const RunningTrackRow&) = default;
};

// One row of the queue listing.
struct QueueRow {
  int64_t id = 0;
  std::optional<int64_t> work_id;
  bool explicit_request = false;  // non-zero integer column
  friend bool operator==(const QueueRow&, const QueueRow&) = default;
};

// A track's subtitle state with its translated and total line counts.
struct TrackStateRow {
  int64_t id = 0;
  std::string state;
  std::optional<int64_t> done;
  std::optional<int64_t> total;
  friend bool operator==(const TrackStateRow&, const TrackStateRow&) = default;
};

// A media item's request columns.
struct WantedRow {
  int64_t id = 0;
  int64_t subtitle_wanted = 0;
  std::optional<int64_t> subtitle_wanted_ms;
  friend bool operator==(const WantedRow&, const WantedRow&) = default;
};

// What a queue row shows of its work.
struct WorkDetails {
  std::string title;
  std::optional<std::string> code;
  std::optional<int64_t> cover_id;
  friend bool operator==(const WorkDetails&, const WorkDetails&) = default;
};

template <class Row>
using RowStep = Result<std::optional<Row>, storage::StorageError>;

RowStep<RunningTrackRow> running_track_row_step(storage::Statement& st);
RowStep<QueueRow> queue_row_step(storage::Statement& st);
RowStep<TrackStateRow> track_subtitle_states_row_step(storage::Statement& st);
RowStep<WantedRow> subtitle_wanted_row_step(storage::Statement& st);

// The work's title (a title that is only a product code shows the folder of
// its cover file instead), its code (rj_code: a code read from a cover alone
// is not the work's code until linking confirms it) and its first cover with a present
// primary file. Without a work, or when the work is gone: `fallback_title`
// with neither code nor cover.
Result<WorkDetails, storage::StorageError> queue_work_details(sqlite3* db,
                                                              std::optional<int64_t> work_id,
                                                              std::string fallback_title);

}  // namespace corvale::translation::requests
