#include "studio/tsv_import.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "runtime/blocking.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "storage/writer_thread.h"
#include "studio/line_edits.h"
#include "studio/lines.h"
#include "studio/studio_codes.h"
#include "studio/studio_text.h"
#include "studio/studio_writes.h"

namespace corvale::studio {

using storage::Statement;
using storage::StorageError;

Result<int64_t, StorageError> apply_tsv_chunk(sqlite3* db, int64_t project_id,
                                              const std::vector<TsvEditRow>& rows,
                                              int64_t now_ms) {
  auto upsert = TRY(Statement::prepare(
      db,
      "INSERT INTO subtitle_edit(project_id,span_id,text,note,locked,updated_ms) "
      "VALUES(?1,?2,?3,?4,0,?5) ON CONFLICT(project_id,span_id) DO UPDATE SET "
      "text=excluded.text,note=excluded.note,updated_ms=excluded.updated_ms "
      "WHERE subtitle_edit.locked=0"));
  int64_t changed = 0;
  for (const TsvEditRow& row : rows) {
    if (is_blank(row.translation)) continue;
    const std::string note = first_chars(row.note, kEditNoteLimit);
    upsert.reset();
    upsert.bind(1, project_id)
        .bind(2, row.span_id)
        .bind(3, std::string_view(row.translation))
        .bind(4, std::string_view(note))
        .bind(5, now_ms);
    TRY(upsert.run());
    changed += storage::changed_rows(db);
  }
  auto touch = TRY(Statement::prepare(db, "UPDATE subtitle_project SET updated_ms=?2 WHERE id=?1"));
  touch.bind(1, project_id).bind(2, now_ms);
  TRY(touch.run());
  return changed;
}

namespace {

// A blocking task that ended with an exception, as a catalogue error.
StorageError blocking_failure(const runtime::BlockingTaskFailed& e) {
  return StorageError{storage::BlockingTask{e.what()}};
}

// What the blocking tasks of one import share: the decoded text, the reader
// that views it, the project's lines and the counts so far. Held through a
// shared pointer, so that a task still running never outlives it.
struct TsvImportState {
  std::string text;
  std::optional<TsvRowReader> reader;
  std::unordered_map<int64_t, bool> locked;  // span id -> its edit is locked
  TsvImportCounts counts;
};

}  // namespace

asio::awaitable<Result<TsvImportCounts, StorageError>> import_tsv(
    storage::Storage storage, int64_t project_id, std::string bytes,
    std::shared_ptr<const Clock> clock) {
  auto state = std::make_shared<TsvImportState>();
  auto open_job = [state, bytes = std::move(bytes)]() mutable -> std::optional<std::string_view> {
    std::optional<std::string> decoded = decode_import_text(bytes);
    bytes = std::string();
    if (!decoded) return kTsvEncoding;
    state->text = std::move(*decoded);
    auto opened = TsvRowReader::open(state->text);
    if (!opened) return opened.error();
    state->reader.emplace(*opened);
    return std::nullopt;
  };
  std::optional<std::string_view> refused;
  try {
    auto open_call = runtime::run_blocking(std::move(open_job));
    refused = co_await std::move(open_call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{blocking_failure(e)};
  }
  if (refused) co_return Err{storage::Refusal{*refused}};

  auto read_call = lines(storage, project_id);
  auto read = co_await std::move(read_call);
  if (!read) co_return Err{std::move(read).error()};
  for (const StudioLine& line : *read) state->locked[line.span_id] = line.locked;
  read = std::vector<StudioLine>{};

  // The rows are read and checked kTsvChunkRows passing rows at a time, and
  // each batch is written before the next is read: the rows of the whole
  // file are never held at once.
  for (bool more = true; more;) {
    auto batch_job = [state] {
      std::vector<TsvEditRow> batch;
      while (batch.size() < kTsvChunkRows) {
        std::optional<TsvEditRow> row = state->reader->next();
        if (!row) break;
        auto found = state->locked.find(row->span_id);
        if (found == state->locked.end() || found->second ||
            too_long(row->translation, kEditTextLimit)) {
          ++state->counts.skipped;
          continue;
        }
        batch.push_back(std::move(*row));
      }
      return batch;
    };
    std::vector<TsvEditRow> batch;
    try {
      auto batch_call = runtime::run_blocking(std::move(batch_job));
      batch = co_await std::move(batch_call);
    } catch (const runtime::BlockingTaskFailed& e) {
      co_return Err{blocking_failure(e)};
    }
    if (batch.empty()) break;
    more = batch.size() == kTsvChunkRows;
    auto closure = [project_id, clock, batch = std::move(batch)](
                       sqlite3* db) -> Result<int64_t, StorageError> {
      return apply_tsv_chunk(db, project_id, batch, stamp_ms(*clock));
    };
    auto written_call =
        storage::catalogue_write_again(storage, std::move(closure), storage::kLongWriteBudget);
    auto written = co_await std::move(written_call);
    if (!written) co_return Err{std::move(written).error()};
    state->counts.imported += *written;
  }
  co_return state->counts;
}

}  // namespace corvale::studio
