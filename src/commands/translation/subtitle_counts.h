// The two counting reads of the subtitle panel: subtitle_summary (how far
// the tracks of a scope have come, in one statement) and
// track_subtitle_states (the state of every track of one work, in one
// statement). Both only read.
//
//   auto summary = co_await subtitle_summary(state, scope);   // or "INVALID_WORKS"
//   auto states = co_await track_subtitle_states(state, work_id);
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/desktop_state.h"
#include "json/json.h"
#include "storage/storage_error.h"
#include "translation/requests/queue_rows.h"
#include "translation/requests/subtitle_scope.h"

struct sqlite3;

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

// Over the audio and video items of a scope.
struct SubtitleSummary {
  int64_t tracks = 0;
  int64_t ready = 0;        // wanted and ready
  int64_t wanted = 0;
  int64_t running = 0;      // a running audio job of a current revision, wanted or not
  int64_t transcribed = 0;  // wanted with a finished audio job of a current revision
  int64_t lines_done = 0;   // wanted: every counted line when ready, else the translated ones
  int64_t lines_total = 0;  // wanted: every counted line
  friend bool operator==(const SubtitleSummary&, const SubtitleSummary&) = default;
};
CORVALE_JSON_RECORD(SubtitleSummary, "SubtitleSummary", CORVALE_FIELD(tracks),
                    CORVALE_FIELD(ready), CORVALE_FIELD(wanted), CORVALE_FIELD(running),
                    CORVALE_FIELD(transcribed), CORVALE_FIELD(lines_done),
                    CORVALE_FIELD(lines_total));

// The one summary statement over `filter` (its parameter is ?1).
std::string subtitle_summary_sql(const std::string& filter);

// The one state statement of the tracks of work ?1: id, state (the first of
// "ready", "transcribing", "failed", "none", "translating", "queued"),
// translated and total counted lines for "translating" (else NULL).
std::string track_subtitle_states_sql();

Result<SubtitleSummary, storage::StorageError> read_subtitle_summary(
    sqlite3* db, const requests::ScopeFilter& filter);
Result<std::vector<requests::TrackStateRow>, storage::StorageError> read_track_subtitle_states(
    sqlite3* db, int64_t work_id);

// The rows as the interface reads them: [id,state,done,total] arrays.
std::string track_states_json(const std::vector<requests::TrackStateRow>& rows);

// The command bodies, each one read on a lease labelled
// "corvale::commands::translation::<name>". A failure is its
// storage_error_code text; a bad work list "INVALID_WORKS" before any read.
asio::awaitable<Result<SubtitleSummary, CommandError>> subtitle_summary(
    DesktopState state, requests::PrepareScope scope);
asio::awaitable<Result<std::vector<requests::TrackStateRow>, CommandError>> track_subtitle_states(
    DesktopState state, int64_t work_id);

}  // namespace corvale::commands::translation
