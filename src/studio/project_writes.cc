/*
 * Hands each change of a project to the catalogue writer as a closure that runs the SQL on the
 * connection it is given. Create and update check their arguments first and then move them into
 * the closure, which owns them from there on. Refusals found by the checks and those found by the
 * SQL steps reach the caller through the same Result.
 */
#include "studio/project_writes.h"

#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "studio/studio_codes.h"
#include "studio/studio_text.h"
#include "studio/studio_writes.h"

namespace corvale::studio {

using storage::Statement;
using storage::StorageError;

Result<int64_t, StorageError> write_new_project(sqlite3* db, const ProjectInput& input,
                                                int64_t now_ms) {
  auto work = TRY(Statement::prepare(db, "SELECT EXISTS(SELECT 1 FROM work WHERE id=?1)"));
  work.bind(1, input.work_id);
  // EXISTS yields one row holding 0 or 1, so a missing work shows as the value 0, not as a missing
  // row.
  if (!TRY(work.step()) || TRY(work.integer(0)) == 0) return Err{storage::Refusal{kWorkMissing}};

  // This lookup and the insert below must share one write transaction, or another writer could add
  // the same work and language between them.
  auto existing = TRY(Statement::prepare(
      db, "SELECT id FROM subtitle_project WHERE work_id=?1 AND target_lang=?2"));
  existing.bind(1, input.work_id).bind(2, std::string_view(input.target_lang));
  // The rights, note and names of the input are dropped here; the existing project keeps its
  // stored values.
  if (TRY(existing.step())) return TRY(existing.integer(0));

  auto insert = TRY(Statement::prepare(
      db,
      "INSERT INTO subtitle_project(work_id,target_lang,rights,rights_note,licensor,translator,"
      "reviewer,status,created_ms,updated_ms) VALUES(?1,?2,?3,?4,?5,?6,?7,'draft',?8,?8)"));
  insert.bind(1, input.work_id)
      .bind(2, std::string_view(input.target_lang))
      .bind(3, std::string_view(input.rights))
      .bind(4, trimmed(input.rights_note))
      .bind(5, trimmed(input.licensor))
      .bind(6, trimmed(input.translator))
      .bind(7, trimmed(input.reviewer))
      .bind(8, now_ms);
  TRY(insert.run());
  // SQLite keeps this id per connection, so it must be read before anything else inserts on `db`.
  return sqlite3_last_insert_rowid(db);
}

Result<void, StorageError> write_project_update(sqlite3* db, int64_t id, const ProjectInput& input,
                                                std::string_view status, int64_t now_ms) {
  auto update = TRY(Statement::prepare(
      db,
      "UPDATE subtitle_project SET rights=?2,rights_note=?3,licensor=?4,translator=?5,"
      "reviewer=?6,status=?7,updated_ms=?8 WHERE id=?1"));
  update.bind(1, id)
      .bind(2, std::string_view(input.rights))
      .bind(3, trimmed(input.rights_note))
      .bind(4, trimmed(input.licensor))
      .bind(5, trimmed(input.translator))
      .bind(6, trimmed(input.reviewer))
      .bind(7, status)
      .bind(8, now_ms);
  TRY(update.run());
  // SQLite counts a matched row even when its new values equal the old ones, so 0 means no project
  // has this id.
  if (storage::changed_rows(db) != 1) return Err{storage::Refusal{kProjectMissing}};
  return {};
}

asio::awaitable<Result<int64_t, StorageError>> create_project(storage::Storage storage,
                                                              ProjectInput input,
                                                              std::shared_ptr<const Clock> clock) {
  if (auto checked = validate_project_input(input); !checked)
    co_return Err{std::move(checked).error()};
  // The check above has to come first, since this moves `input` away. The closure only reads its
  // captures, so a repeated call would write the same input with a newly read time.
  auto write = [input = std::move(input), clock](sqlite3* db) -> Result<int64_t, StorageError> {
    return write_new_project(db, input, stamp_ms(*clock));
  };
  auto created = storage::catalogue_write_again(std::move(storage), std::move(write));
  co_return co_await std::move(created);
}

asio::awaitable<Result<void, StorageError>> update_project(storage::Storage storage, int64_t id,
                                                           ProjectInput input, std::string status,
                                                           std::shared_ptr<const Clock> clock) {
  // The whole input must pass, including the work id and language, which the update does not
  // store.
  if (auto checked = validate_project_input(input); !checked)
    co_return Err{std::move(checked).error()};
  if (!is_project_status(status)) co_return Err{storage::Refusal{kInvalidStatus}};
  auto write = [id, input = std::move(input), status = std::move(status), clock](sqlite3* db) {
    return write_project_update(db, id, input, status, stamp_ms(*clock));
  };
  auto updated = run_write(std::move(storage), std::move(write));
  co_return co_await std::move(updated);
}

asio::awaitable<Result<void, StorageError>> delete_project(storage::Storage storage, int64_t id) {
  auto write = [id](sqlite3* db) -> Result<void, StorageError> {
    // The row count is not looked at, so deleting the same id twice succeeds both times.
    auto st = TRY(Statement::prepare(db, "DELETE FROM subtitle_project WHERE id=?1"));
    st.bind(1, id);
    return st.run();
  };
  auto deleted = run_write(std::move(storage), std::move(write));
  co_return co_await std::move(deleted);
}

}  // namespace corvale::studio
