// The runner's reads of a translate job's lines: the next speech lines that
// still lack a translation, each with up to two preceding lines as context,
// and the progress counts of the track.
//
// The speech lines of a job are the 'speech' spans of the active run of the
// file at the job's revision, in (start_ms, id) order. A line counts as
// translated for a target when a translation exists under the model
// revision in force or under "sidecar" (the user's own subtitles, which no
// machine translation replaces).
//
//   auto lines = TRY(pending_after(storage, file, rev, "ko", model, 48, cursor));
//   auto [total, done] = TRY(progress_of(storage, file, rev, "ko", model));
//
// Both are blocking reads on one leased read connection (never call them
// from a task of the catalogue's pool).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::translation::stage {

struct PendingLine {
  int64_t id = 0;    // the span id
  std::string text;  // as stored: neither trimmed nor filtered
  int64_t start_ms = 0;
  // The nearest preceding speech lines that are not blank and not junk,
  // trimmed, oldest first; at most two, chosen from the four before.
  std::vector<std::string> context;
  friend bool operator==(const PendingLine&, const PendingLine&) = default;
};

// (start_ms, id) of the last line already handled.
using LineCursor = std::pair<int64_t, int64_t>;

// At most `limit` untranslated lines strictly after `cursor`.
Result<std::vector<PendingLine>, storage::StorageError> pending_after(
    const storage::Storage& storage, int64_t file_id, int64_t revision, std::string_view target,
    std::string_view model_revision, int64_t limit, std::optional<LineCursor> cursor);

struct LineProgress {
  int64_t total = 0;       // speech lines
  int64_t translated = 0;  // of them, translated for the target
  friend bool operator==(const LineProgress&, const LineProgress&) = default;
};

// (0, 0) when the revision has no active run or no speech lines.
Result<LineProgress, storage::StorageError> progress_of(const storage::Storage& storage,
                                                        int64_t file_id, int64_t revision,
                                                        std::string_view target,
                                                        std::string_view model_revision);

// The context of one line from its four preceding texts (p4 oldest, absent
// near the start of the track): each trimmed of White_Space, dropped when
// blank or rejected as junk (the check reads the untrimmed text), and the
// last two kept.
std::vector<std::string> line_context(const std::optional<std::string> (&preceding)[4]);

}  // namespace corvale::translation::stage
