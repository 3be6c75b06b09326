// The user's own lines of a track, as the player shows them: translation
// rows of revision 'own' (in use) and 'own-off' (parked: kept, but the
// machine lines of the language show instead). Every other revision,
// 'sidecar' included, is a machine line. Only the item's current speech
// spans (current_spans.h) are read, counted or changed; the language is
// compared exactly as given (no trimming or case folding).
//
// own_subtitle_state: one aggregate read on a lease
//   ("corvale::studio::own_subtitle_state"): `own` and `parked` count rows,
//   `machine` counts distinct spans with any other revision.
// show_own_lines: one write (kLongWriteBudget), one UPDATE OR REPLACE moving
//   rows 'own-off' -> 'own' (mine) or 'own' -> 'own-off'; a row of the
//   target revision already on the span is replaced. Answers the rows moved.
// remove_own_lines: one write deleting the language's 'own' and 'own-off'
//   rows; answers the rows deleted.
// apply_project_to_player: the project's edited lines (edit not blank after
//   trimming; stored text kept untrimmed, cut to kOwnLineChars characters)
//   become 'own' rows of the project's language, replacing the span's own
//   and parked rows, in batches of kApplyBatchLines, one write each with one
//   created_ms taken when the batch's transaction runs. No edited line: 0
//   and no write. A failed batch ends the call with its error; batches
//   before it stay. PROJECT_MISSING for an unknown project.
//
//   auto state = co_await own_subtitle_state(storage, media_id, "ko");
//   auto moved = co_await show_own_lines(storage, media_id, "ko", false);
//   auto written = co_await apply_project_to_player(storage, project_id, clock);
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::studio {

inline constexpr std::string_view kOwnRevision = "own";
inline constexpr std::string_view kParkedRevision = "own-off";
inline constexpr size_t kApplyBatchLines = 200;
inline constexpr size_t kOwnLineChars = 4000;

struct OwnSubtitleState {
  int64_t own = 0;
  int64_t parked = 0;
  int64_t machine = 0;

  friend bool operator==(const OwnSubtitleState&, const OwnSubtitleState&) = default;
};
CORVALE_JSON_RECORD(OwnSubtitleState, "OwnSubtitleState", CORVALE_FIELD(own),
                    CORVALE_FIELD(parked), CORVALE_FIELD(machine));

// One edited line to write as an own line: the span and the edit's text.
using OwnLine = std::pair<int64_t, std::string>;

Result<OwnSubtitleState, storage::StorageError> read_own_subtitle_state(sqlite3* db,
                                                                        int64_t media_id,
                                                                        std::string_view language);

asio::awaitable<Result<OwnSubtitleState, storage::StorageError>> own_subtitle_state(
    storage::Storage storage, int64_t media_id, std::string language);

asio::awaitable<Result<int64_t, storage::StorageError>> show_own_lines(storage::Storage storage,
                                                                       int64_t media_id,
                                                                       std::string language,
                                                                       bool mine);

asio::awaitable<Result<int64_t, storage::StorageError>> remove_own_lines(storage::Storage storage,
                                                                         int64_t media_id,
                                                                         std::string language);

// The delete-then-insert of each line inside the caller's transaction; the
// rows inserted.
Result<int64_t, storage::StorageError> write_own_lines(sqlite3* db, std::string_view language,
                                                       const std::vector<OwnLine>& lines,
                                                       int64_t created_ms);

asio::awaitable<Result<int64_t, storage::StorageError>> apply_project_to_player(
    storage::Storage storage, int64_t project_id, std::shared_ptr<const Clock> clock);

}  // namespace corvale::studio
