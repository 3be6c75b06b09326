// Writing line edits: one line's edit saved, changed, locked or cleared
// (save_edit), and every line without an edit filled with its machine text
// (fill_from_machine).
//
// save_edit: at most 2000 characters of text and 500 of note (TOO_LONG,
// both checked before the writer is asked, the note also without a text);
// then one write transaction of the default budget: no text deletes the
// edit, a text upserts it unconditionally (a locked edit too; `locked` as
// given, false when absent), and the project's updated_ms moves to now in
// either case. The span is not checked to be one of the project's lines;
// an unknown project or span with a text breaks a foreign key.
//
// fill_from_machine: reads the lines (studio::lines), takes every line
// without an edit that has a machine text, in line order, and writes them in
// chunks of kFillChunkRows, one write transaction of kLongWriteBudget each,
// with INSERT OR IGNORE (an edit saved meanwhile stays and is not counted).
// No such line: 0 and no transaction. A failed chunk ends the call with its
// error; the chunks before it stay committed. The project's updated_ms is
// not touched.
//
//   TRY(co_await save_edit(storage, LineEdit{project, span, "text", {}, true}, clock));
//   auto added = co_await fill_from_machine(storage, project, clock);
#pragma once

#include <sqlite3.h>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::studio {

inline constexpr size_t kEditTextLimit = 2000;
inline constexpr size_t kEditNoteLimit = 500;
inline constexpr size_t kFillChunkRows = 300;

struct LineEdit {
  int64_t project_id = 0;
  int64_t span_id = 0;
  std::optional<std::string> text;  // none: the line has no edit
  std::string note;
  bool locked = false;
};

// TOO_LONG when the text or the note is over its limit.
Result<void, storage::StorageError> check_line_edit(const LineEdit& edit);

// The delete or upsert, then the project's updated_ms, inside the caller's
// transaction.
Result<void, storage::StorageError> write_line_edit(sqlite3* db, const LineEdit& edit,
                                                    int64_t now_ms);

asio::awaitable<Result<void, storage::StorageError>> save_edit(storage::Storage storage,
                                                               LineEdit edit,
                                                               std::shared_ptr<const Clock> clock);

// (span id, machine text) pairs inside the caller's transaction; the number
// of rows inserted.
Result<int64_t, storage::StorageError> write_machine_edits(
    sqlite3* db, int64_t project_id, const std::vector<std::pair<int64_t, std::string>>& pairs,
    int64_t now_ms);

struct FillOptions {
  // Runs after the lines are read and before the first chunk is written.
  std::function<void()> after_read;
};

asio::awaitable<Result<int64_t, storage::StorageError>> fill_from_machine(
    storage::Storage storage, int64_t project_id, std::shared_ptr<const Clock> clock,
    FillOptions options = {});

}  // namespace corvale::studio
