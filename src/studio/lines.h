// The lines of a subtitle project, computed on every request: one line per
// row of the span listing (span_listing.h) of the project's work, with the
// machine translation shown for it in the project's language and the
// project's edit of it.
//
// Machine text: among the span's translations into the project's language
// that are not the user's own ('own', 'own-off'), the 'sidecar' row, else
// the newest by created_ms; null when there is none.
//
// The read runs in one blocking task on one read lease
// ("corvale::studio::lines"), released when the read ends, before any
// caller writes: the project (PROJECT_MISSING when absent), the whole span
// listing, then two lookups per line with statements prepared once. It is
// not one snapshot: a write committed meanwhile shows in later lines.
//
//   auto lines = co_await studio::lines(storage, project_id);
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::studio {

struct StudioLine {
  int64_t span_id = 0;
  int64_t media_id = 0;
  std::string track;  // the media item's title
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::string source;                  // the recognised text
  std::optional<std::string> machine;  // the machine translation shown
  std::optional<std::string> edit;     // the project's edit; "" is an edit
  std::string note;                    // the edit's note; "" without an edit
  bool locked = false;                 // the edit's lock; false without an edit

  friend bool operator==(const StudioLine&, const StudioLine&) = default;
};
CORVALE_JSON_RECORD(StudioLine, "StudioLine", CORVALE_FIELD(span_id), CORVALE_FIELD(media_id),
                    CORVALE_FIELD(track), CORVALE_FIELD(start_ms), CORVALE_FIELD(end_ms),
                    CORVALE_FIELD(source), CORVALE_FIELD(machine), CORVALE_FIELD(edit),
                    CORVALE_FIELD(note), CORVALE_FIELD(locked));

// The lines of project `project_id` on the caller's connection.
Result<std::vector<StudioLine>, storage::StorageError> read_lines(sqlite3* db, int64_t project_id);

// read_lines on a read lease labelled "corvale::studio::lines".
asio::awaitable<Result<std::vector<StudioLine>, storage::StorageError>> lines(
    storage::Storage storage, int64_t project_id);

}  // namespace corvale::studio
