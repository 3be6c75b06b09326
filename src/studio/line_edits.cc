/*
 * Stores line edits, at most one row per project and span, either from a single save or in bulk
 * from machine text. The two paths settle a clash in opposite ways: a save overwrites the row,
 * while a fill gives way to it. The time is read inside the write closures, so a row carries the
 * moment its write ran, not the moment of the request.
 */
#include "studio/line_edits.h"

#include "storage/awaited.h"
#include "storage/statement.h"
#include "studio/lines.h"
#include "studio/studio_codes.h"
#include "studio/studio_text.h"
#include "studio/studio_writes.h"

namespace corvale::studio {

using storage::Statement;
using storage::StorageError;

Result<void, StorageError> check_line_edit(const LineEdit& edit) {
  if ((edit.text && too_long(*edit.text, kEditTextLimit)) || too_long(edit.note, kEditNoteLimit))
    return Err{storage::Refusal{kTooLong}};
  return {};
}

Result<void, StorageError> write_line_edit(sqlite3* db, const LineEdit& edit, int64_t now_ms) {
  // No text and an empty text differ: "" is stored as an edit that shows nothing, while none
  // removes the row together with its note and lock.
  if (!edit.text) {
    auto del =
        TRY(Statement::prepare(db, "DELETE FROM subtitle_edit WHERE project_id=?1 AND span_id=?2"));
    del.bind(1, edit.project_id).bind(2, edit.span_id);
    TRY(del.run());
  } else {
    // Every column is replaced, so a caller changing only the lock must send the current text and
    // note too, or they are lost.
    auto upsert = TRY(Statement::prepare(
        db,
        "INSERT INTO subtitle_edit(project_id,span_id,text,note,locked,updated_ms) "
        "VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(project_id,span_id) DO UPDATE SET "
        "text=excluded.text,note=excluded.note,locked=excluded.locked,"
        "updated_ms=excluded.updated_ms"));
    upsert.bind(1, edit.project_id)
        .bind(2, edit.span_id)
        .bind(3, std::string_view(*edit.text))
        .bind(4, std::string_view(edit.note))
        .bind(5, int64_t{edit.locked ? 1 : 0})
        .bind(6, now_ms);
    TRY(upsert.run());
  }
  auto touch = TRY(Statement::prepare(db, "UPDATE subtitle_project SET updated_ms=?2 WHERE id=?1"));
  touch.bind(1, edit.project_id).bind(2, now_ms);
  TRY(touch.run());
  return {};
}

asio::awaitable<Result<void, StorageError>> save_edit(storage::Storage storage, LineEdit edit,
                                                      std::shared_ptr<const Clock> clock) {
  // The check must come before the edit is moved into the closure below.
  if (auto checked = check_line_edit(edit); !checked) co_return Err{std::move(checked).error()};
  auto write = [edit = std::move(edit), clock](sqlite3* db) {
    return write_line_edit(db, edit, stamp_ms(*clock));
  };
  auto saved = run_write(std::move(storage), std::move(write));
  co_return co_await std::move(saved);
}

Result<int64_t, StorageError> write_machine_edits(
    sqlite3* db, int64_t project_id, const std::vector<std::pair<int64_t, std::string>>& pairs,
    int64_t now_ms) {
  // OR IGNORE skips a span that already has a row, but it does not cover foreign keys: a span
  // deleted since the read fails the whole chunk.
  auto insert = TRY(Statement::prepare(
      db,
      "INSERT OR IGNORE INTO subtitle_edit(project_id,span_id,text,note,locked,updated_ms) "
      "VALUES(?1,?2,?3,'',0,?4)"));
  int64_t inserted = 0;
  for (const auto& [span_id, text] : pairs) {
    insert.reset();
    insert.bind(1, project_id).bind(2, span_id).bind(3, std::string_view(text)).bind(4, now_ms);
    TRY(insert.run());
    inserted += storage::changed_rows(db);
  }
  return inserted;
}

asio::awaitable<Result<int64_t, StorageError>> fill_from_machine(storage::Storage storage,
                                                                 int64_t project_id,
                                                                 std::shared_ptr<const Clock> clock,
                                                                 FillOptions options) {
  // Storage is copied here because the batches below still need it.
  auto read_call = lines(storage, project_id);
  auto read = co_await std::move(read_call);
  if (!read) co_return Err{std::move(read).error()};
  std::vector<std::pair<int64_t, std::string>> pairs;
  // A line whose edit is empty still has an edit and is passed over. The machine text is moved
  // out, so the lines must not be used afterwards.
  for (StudioLine& line : *read)
    if (!line.edit && line.machine) pairs.emplace_back(line.span_id, std::move(*line.machine));
  if (options.after_read) options.after_read();
  if (pairs.empty()) co_return int64_t{0};

  // 650 pairs go out as chunks of 300, 300 and 50. Each reads the clock for itself, so updated_ms
  // can differ between chunks of one fill.
  auto written = write_in_batches(
      std::move(storage), std::move(pairs), kFillChunkRows,
      [project_id, clock](sqlite3* db, const std::vector<std::pair<int64_t, std::string>>& chunk) {
        return write_machine_edits(db, project_id, chunk, stamp_ms(*clock));
      });
  co_return co_await std::move(written);
}

}  // namespace corvale::studio
