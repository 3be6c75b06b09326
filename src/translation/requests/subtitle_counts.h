// The two counting reads of the subtitle panel: the summary of a scope (how
// far its tracks have come, in one statement) and the state of every track
// of one work (in one statement). Both only read.
//
//   auto summary = co_await subtitle_summary_db(storage, filter);
//   auto rows = co_await track_subtitle_states_db(storage, work_id);
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"
#include "translation/requests/queue_rows.h"
#include "translation/requests/subtitle_scope.h"

struct sqlite3;

namespace corvale::translation::requests {

// Over the audio and video items of a scope.
struct SubtitleSummary {
  int64_t tracks = 0;
  int64_t ready = 0;  // wanted and ready
  int64_t wanted = 0;
  int64_t running = 0;      // a running audio job of a current revision, wanted or not
  int64_t transcribed = 0;  // wanted with a finished audio job of a current revision
  int64_t lines_done = 0;   // wanted: every counted line when ready, else the translated ones
  int64_t lines_total = 0;  // wanted: every counted line
  // Wanted, not ready, and waiting for the speech-recognition pack: nothing
  // works on these until it is installed, so they are apart from the ones
  // in progress.
  int64_t waiting_pack = 0;
  friend bool operator==(const SubtitleSummary&, const SubtitleSummary&) = default;
};
CORVALE_JSON_RECORD(SubtitleSummary, "SubtitleSummary", CORVALE_FIELD(tracks), CORVALE_FIELD(ready),
                    CORVALE_FIELD(wanted), CORVALE_FIELD(running), CORVALE_FIELD(transcribed),
                    CORVALE_FIELD(lines_done), CORVALE_FIELD(lines_total),
                    CORVALE_FIELD(waiting_pack));

// The one summary statement over `filter` (its parameter is ?1).
std::string subtitle_summary_sql(const std::string& filter);

// The one state statement of the tracks of work ?1: id, state (the first of
// "ready", "transcribing", "failed", "none", "waiting_pack", "translating",
// "queued"),
// translated and total counted lines for "translating" (else NULL).
std::string track_subtitle_states_sql();

Result<SubtitleSummary, storage::StorageError> read_subtitle_summary(
    sqlite3* db, const requests::ScopeFilter& filter);
Result<std::vector<requests::TrackStateRow>, storage::StorageError> read_track_subtitle_states(
    sqlite3* db, int64_t work_id);

// The reads as blocking tasks on a read lease labelled
// "corvale::commands::translation::subtitle_summary" and
// "corvale::commands::translation::track_subtitle_states".
asio::awaitable<Result<SubtitleSummary, storage::StorageError>> subtitle_summary_db(
    storage::Storage storage, ScopeFilter filter);
asio::awaitable<Result<std::vector<TrackStateRow>, storage::StorageError>> track_subtitle_states_db(
    storage::Storage storage, int64_t work_id);

}  // namespace corvale::translation::requests
