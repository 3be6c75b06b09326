#include "studio/tsv_import.h"

#include <unordered_map>
#include <utility>

#include "storage/statement.h"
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

asio::awaitable<Result<TsvImportCounts, StorageError>> import_tsv(
    storage::Storage storage, int64_t project_id, std::string bytes,
    std::shared_ptr<const Clock> clock) {
  std::optional<std::string> text = decode_import_text(bytes);
  if (!text) co_return Err{storage::coded_error(kTsvEncoding)};
  bytes = {};
  auto parsed = studio_import_tsv_lines(*text);
  if (!parsed) co_return Err{storage::coded_error(parsed.error())};
  text.reset();

  auto read_call = lines(storage, project_id);
  auto read = co_await std::move(read_call);
  if (!read) co_return Err{std::move(read).error()};
  std::unordered_map<int64_t, bool> locked;
  for (const StudioLine& line : *read) locked[line.span_id] = line.locked;

  TsvImportCounts counts;
  std::vector<TsvEditRow> passing;
  for (TsvEditRow& row : *parsed) {
    auto found = locked.find(row.span_id);
    if (found == locked.end() || found->second || too_long(row.translation, kEditTextLimit)) {
      ++counts.skipped;
      continue;
    }
    passing.push_back(std::move(row));
  }
  if (passing.empty()) co_return counts;

  auto written_call = write_in_batches(
      std::move(storage), std::move(passing), kTsvChunkRows,
      [project_id, clock](sqlite3* db, const std::vector<TsvEditRow>& chunk) {
        return apply_tsv_chunk(db, project_id, chunk, stamp_ms(*clock));
      });
  auto written = co_await std::move(written_call);
  if (!written) co_return Err{std::move(written).error()};
  counts.imported = *written;
  co_return counts;
}

}  // namespace corvale::studio
