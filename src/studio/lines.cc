/*
 * Builds the line list of a project in a fixed order of reads: the project row gives the work and
 * the language, the work gives the spans, and each span then gets its machine text and its edit.
 * read_lines does this on a connection it is handed, and the coroutine lines runs it on a lease.
 * The first failing read ends the call with its error, so no partial list is returned.
 */
#include "studio/lines.h"

#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "studio/span_listing.h"
#include "studio/studio_codes.h"

namespace corvale::studio {

using storage::Statement;
using storage::StorageError;

Result<std::vector<StudioLine>, StorageError> read_lines(sqlite3* db, int64_t project_id) {
  auto project =
      TRY(Statement::prepare(db, "SELECT work_id,target_lang FROM subtitle_project WHERE id=?1"));
  project.bind(1, project_id);
  if (!TRY(project.step())) return Err{storage::Refusal{kProjectMissing}};
  const int64_t work_id = TRY(project.integer(0));
  const std::string lang = TRY(project.text(1));

  auto spans = TRY(Statement::prepare(db, kSpanListingSql));
  spans.bind(1, work_id);
  std::vector<StudioLine> lines =
      TRY(spans.collect_rows([](Statement& row) -> Result<StudioLine, StorageError> {
        StudioLine line;
        line.span_id = TRY(row.integer(0));
        line.media_id = TRY(row.integer(1));
        line.track = TRY(row.text(2));
        line.start_ms = TRY(row.integer(3));
        line.end_ms = TRY(row.integer(4));
        line.source = TRY(row.text(5));
        return line;
      }));
  // Without spans the two lookups below are not even prepared.
  if (lines.empty()) return lines;

  // The comparison model_revision='sidecar' yields 1 or 0, so sorting it descending puts that row
  // first whatever its age: a sidecar row created at 100 beats another revision created at 900.
  auto machine = TRY(Statement::prepare(
      db,
      "SELECT text FROM transcript_translation WHERE span_id=?1 AND target_lang=?2 AND "
      "model_revision NOT IN ('own','own-off') ORDER BY model_revision='sidecar' DESC,"
      "created_ms DESC LIMIT 1"));
  auto edit = TRY(Statement::prepare(
      db, "SELECT text,note,locked FROM subtitle_edit WHERE project_id=?1 AND span_id=?2"));
  for (StudioLine& line : lines) {
    // SQLite refuses new bindings on a stepped statement until it is reset, so the reset has to
    // come before the bind on each pass.
    machine.reset();
    machine.bind(1, line.span_id).bind(2, std::string_view(lang));
    if (TRY(machine.step())) line.machine = TRY(machine.text(0));
    edit.reset();
    edit.bind(1, project_id).bind(2, line.span_id);
    // Without an edit row, edit stays null; an edit row with empty text gives an engaged, empty
    // edit.
    if (TRY(edit.step())) {
      line.edit = TRY(edit.text(0));
      line.note = TRY(edit.text(1));
      line.locked = TRY(edit.integer(2)) == 1;
    }
  }
  return lines;
}

asio::awaitable<Result<std::vector<StudioLine>, StorageError>> lines(storage::Storage storage,
                                                                     int64_t project_id) {
  auto read =
      storage::read_on_lease(std::move(storage), "corvale::studio::lines",
                             [project_id](sqlite3* db) { return read_lines(db, project_id); });
  co_return co_await std::move(read);
}

}  // namespace corvale::studio
