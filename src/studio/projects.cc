/*
 * Builds the project list in two stages on one connection: first all project rows, then four
 * counts for each, filled in by two statements that are rebound from project to project. The
 * coroutine `list` runs this on a read lease, and `project_summary` picks its one project out of
 * that same list, so both report the same counts for the same data.
 */
#include "studio/projects.h"

#include <string>
#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "studio/span_listing.h"
#include "studio/studio_codes.h"

namespace corvale::studio {

using storage::Statement;
using storage::StorageError;

namespace {

Result<std::vector<ProjectSummary>, StorageError> read_project_rows(sqlite3* db) {
  // The inner join leaves out a project without a work row, while the subquery for the
  // organization gives NULL and keeps the project. The column order must match the indexes 0 to 12
  // read below; the id breaks ties between equal times.
  auto st = TRY(Statement::prepare(
      db,
      "SELECT p.id,p.work_id,w.title,w.rj_code,(SELECT o.name FROM organization o WHERE "
      "o.id=w.organization_id),p.target_lang,p.rights,p.rights_note,p.licensor,p.translator,"
      "p.reviewer,p.status,p.updated_ms\n"
      "FROM subtitle_project p JOIN work w ON w.id=p.work_id ORDER BY p.updated_ms DESC, p.id "
      "DESC"));
  return st.collect_rows([](Statement& row) -> Result<ProjectSummary, StorageError> {
    ProjectSummary p;
    p.id = TRY(row.integer(0));
    p.work_id = TRY(row.integer(1));
    p.work_title = TRY(row.text(2));
    p.code = TRY(row.optional_text(3));
    p.circle = TRY(row.optional_text(4));
    p.target_lang = TRY(row.text(5));
    p.rights = TRY(row.text(6));
    p.rights_note = TRY(row.text(7));
    p.licensor = TRY(row.text(8));
    p.translator = TRY(row.text(9));
    p.reviewer = TRY(row.text(10));
    p.status = TRY(row.text(11));
    p.updated_ms = TRY(row.integer(12));
    return p;
  });
}

// Two numbers from a statement that yields exactly one row.
Result<std::pair<int64_t, int64_t>, StorageError> count_pair(Statement& st) {
  // Both numbers are read before the reset, which ends the current row. Without the reset SQLite
  // would refuse the next bind on this statement.
  if (!TRY(st.step())) return Err{StorageError{storage::sqlite_no_row()}};
  std::pair<int64_t, int64_t> out{TRY(st.integer(0)), TRY(st.integer(1))};
  st.reset();
  return out;
}

}  // namespace

Result<std::vector<ProjectSummary>, StorageError> read_projects(sqlite3* db) {
  std::vector<ProjectSummary> projects = TRY(read_project_rows(db));
  if (projects.empty()) return projects;
  // The line and machine counts run the listing once as subquery x; the
  // edit counts come from one statement. Both are prepared once per list.
  auto lines = TRY(Statement::prepare(
      db,
      "SELECT count(*),coalesce(sum(EXISTS(SELECT 1 FROM transcript_translation tt WHERE "
      "tt.span_id=x.id AND tt.target_lang=?2 AND tt.model_revision NOT IN ('own','own-off'))),0) "
      "FROM (" +
          std::string(kSpanListingSql) + ") x"));
  // Over no rows sum() is NULL, so coalesce turns it into 0 for a project without edits.
  auto edits = TRY(Statement::prepare(
      db, "SELECT count(*),coalesce(sum(locked=1),0) FROM subtitle_edit WHERE project_id=?1"));
  for (ProjectSummary& p : projects) {
    // Parameter numbers span the whole statement: ?1 sits inside the span listing and ?2 in the
    // outer count, so both are bound here, anew for each project.
    lines.bind(1, p.work_id).bind(2, std::string_view(p.target_lang));
    std::tie(p.lines, p.machine) = TRY(count_pair(lines));
    edits.bind(1, p.id);
    std::tie(p.edited, p.locked) = TRY(count_pair(edits));
  }
  return projects;
}

asio::awaitable<Result<std::vector<ProjectSummary>, StorageError>> list(storage::Storage storage) {
  auto read = storage::read_on_lease(std::move(storage), "corvale::studio::list", &read_projects);
  co_return co_await std::move(read);
}

asio::awaitable<Result<ProjectSummary, StorageError>> project_summary(storage::Storage storage,
                                                                      int64_t id) {
  auto listed_call = list(std::move(storage));
  auto listed = co_await std::move(listed_call);
  if (!listed) co_return Err{std::move(listed).error()};
  // The search starts only after the full list with all its counts is read, so a failure on
  // another project also fails this call.
  for (ProjectSummary& p : *listed)
    if (p.id == id) co_return std::move(p);
  co_return Err{storage::Refusal{kProjectMissing}};
}

}  // namespace corvale::studio
