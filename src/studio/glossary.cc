/*
 * Reads, checks and writes glossary terms in SQLite on two levels. Plain functions work on a
 * connection inside whatever transaction their caller holds, and coroutines wrap them in a read
 * lease or a write. Listing and upserting both begin by resolving the project to its work,
 * language and organization, because terms are keyed by those and not by the project; seeding
 * makes a narrower lookup of its own. A failed step leaves its function at once through TRY, so
 * later statements do not run.
 */
#include "studio/glossary.h"

#include <optional>
#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "studio/studio_codes.h"
#include "studio/studio_text.h"
#include "studio/studio_writes.h"

namespace corvale::studio {

using storage::Statement;
using storage::StorageError;

namespace {

// The project's work, language and its work's organization (none without
// one); PROJECT_MISSING when the project, joined with its work, is absent.
struct ProjectScope {
  int64_t work_id = 0;
  std::string target_lang;
  std::optional<int64_t> circle;
};

// The inner join yields no row when either the project or its work is gone, so one step answers
// for both. The organization stays optional because a work may have none.
Result<ProjectScope, StorageError> read_project_scope(sqlite3* db, int64_t project_id) {
  auto project = TRY(Statement::prepare(
      db,
      "SELECT p.work_id,p.target_lang,w.organization_id FROM subtitle_project p JOIN work w ON "
      "w.id=p.work_id WHERE p.id=?1"));
  project.bind(1, project_id);
  if (!TRY(project.step())) return Err{storage::Refusal{kProjectMissing}};
  return ProjectScope{TRY(project.integer(0)), TRY(project.text(1)),
                      TRY(project.optional_integer(2))};
}

}  // namespace

// Nothing is merged across scopes: a source defined for both the work and everyone comes back
// twice, the work's row first, and the caller decides which wins.
Result<std::vector<GlossaryTerm>, StorageError> read_glossary(sqlite3* db, int64_t project_id) {
  const ProjectScope project = TRY(read_project_scope(db, project_id));

  // For a project in "en" whose work is 7 and organization 3, this selects ('work',7,'en'),
  // ('circle',3,'en') and every global 'en' row. The scope_id of a global row is not compared.
  auto terms = TRY(Statement::prepare(
      db,
      "SELECT id,scope,scope_id,target_lang,source,target,note FROM glossary_term WHERE "
      "target_lang=?1 AND (scope='global' OR (scope='work' AND scope_id=?2) OR (scope='circle' "
      "AND scope_id=?3)) ORDER BY CASE scope WHEN 'work' THEN 0 WHEN 'circle' THEN 1 ELSE 2 END, "
      "source"));
  // A work without organization matches no circle term.
  terms.bind(1, std::string_view(project.target_lang))
      .bind(2, project.work_id)
      .bind(3, project.circle.value_or(-1));
  return terms.collect_rows([](Statement& row) -> Result<GlossaryTerm, StorageError> {
    // The values fill the struct by position, so the SELECT's column order must follow the field
    // order. Swapping source and target would still compile.
    return GlossaryTerm{TRY(row.integer(0)), TRY(row.text(1)), TRY(row.integer(2)),
                        TRY(row.text(3)),    TRY(row.text(4)), TRY(row.text(5)),
                        TRY(row.text(6))};
  });
}

asio::awaitable<Result<std::vector<GlossaryTerm>, StorageError>> glossary(storage::Storage storage,
                                                                          int64_t project_id) {
  auto read =
      storage::read_on_lease(std::move(storage), "corvale::studio::glossary",
                             [project_id](sqlite3* db) { return read_glossary(db, project_id); });
  co_return co_await std::move(read);
}

Result<TermInput, StorageError> checked_term(TermInput input) {
  if (input.scope != "global" && input.scope != "work" && input.scope != "circle")
    return Err{storage::Refusal{kInvalidScope}};
  // Trimming comes before the tests below, so a source of only spaces counts as empty and is
  // refused. Since the source is part of the row's key, " Alice " and "Alice" also end up as one
  // term.
  input.source = trimmed(input.source);
  input.target = trimmed(input.target);
  if (input.source.empty() || input.target.empty() || too_long(input.source, kTermLimit) ||
      too_long(input.target, kTermLimit) || too_long(input.note, kTermNoteLimit))
    return Err{storage::Refusal{kInvalidTerm}};
  return input;
}

// Relies on checked_term having run: scope, lengths and trimming are not tested again here.
Result<int64_t, StorageError> write_term(sqlite3* db, const TermInput& term) {
  const ProjectScope project = TRY(read_project_scope(db, term.project_id));
  const int64_t work_id = project.work_id;
  const std::string& lang = project.target_lang;
  const std::optional<int64_t>& circle = project.circle;

  // Global terms share owner 0 instead of NULL. SQLite treats NULLs as distinct in a unique index,
  // so with NULL the conflict clause below would never match and each save would add a row.
  int64_t scope_id = 0;
  if (term.scope == "work") {
    scope_id = work_id;
  } else if (term.scope == "circle") {
    if (!circle) return Err{storage::Refusal{kNoCircle}};
    scope_id = *circle;
  }

  // The conflict target needs a unique index over exactly these four columns. Saving "Alice" again
  // with another target changes that row in place, and a note left empty clears the old one.
  auto upsert = TRY(Statement::prepare(
      db,
      "INSERT INTO glossary_term(scope,scope_id,target_lang,source,target,note) "
      "VALUES(?1,?2,?3,?4,?5,?6)\n"
      "ON CONFLICT(scope,scope_id,target_lang,source) DO UPDATE SET target=excluded.target,"
      "note=excluded.note"));
  upsert.bind(1, std::string_view(term.scope))
      .bind(2, scope_id)
      .bind(3, std::string_view(lang))
      .bind(4, std::string_view(term.source))
      .bind(5, std::string_view(term.target))
      .bind(6, std::string_view(term.note));
  TRY(upsert.run());

  // The id is looked up by key because last_insert_rowid does not move when the upsert takes its
  // update branch.
  auto id = TRY(Statement::prepare(
      db,
      "SELECT id FROM glossary_term WHERE scope=?1 AND scope_id=?2 AND target_lang=?3 AND "
      "source=?4"));
  id.bind(1, std::string_view(term.scope))
      .bind(2, scope_id)
      .bind(3, std::string_view(lang))
      .bind(4, std::string_view(term.source));
  // The row was written just above on the same connection, so finding none is reported as an
  // error, not as an id of 0.
  if (!TRY(id.step())) return Err{StorageError{storage::sqlite_no_row()}};
  return TRY(id.integer(0));
}

asio::awaitable<Result<int64_t, StorageError>> upsert_term(storage::Storage storage,
                                                           TermInput input) {
  auto checked = checked_term(std::move(input));
  if (!checked) co_return Err{std::move(checked).error()};
  // The closure owns its term and only reads it, so running it a second time would write the same
  // values.
  auto write = [term = std::move(checked).value()](sqlite3* db) { return write_term(db, term); };
  auto written = storage::catalogue_write_again(std::move(storage), std::move(write));
  co_return co_await std::move(written);
}

asio::awaitable<Result<void, StorageError>> delete_term(storage::Storage storage, int64_t term_id) {
  auto write = [term_id](sqlite3* db) -> Result<void, StorageError> {
    // A DELETE that matches no row is not an error in SQLite, so an unknown id is no failure.
    auto st = TRY(Statement::prepare(db, "DELETE FROM glossary_term WHERE id=?1"));
    st.bind(1, term_id);
    return st.run();
  };
  auto deleted = run_write(std::move(storage), std::move(write));
  co_return co_await std::move(deleted);
}

Result<int64_t, StorageError> write_seed_terms(sqlite3* db, int64_t project_id) {
  auto project =
      TRY(Statement::prepare(db, "SELECT work_id,target_lang FROM subtitle_project WHERE id=?1"));
  project.bind(1, project_id);
  if (!TRY(project.step())) return Err{storage::Refusal{kProjectMissing}};
  const int64_t work_id = TRY(project.integer(0));
  const std::string lang = TRY(project.text(1));

  // UNION drops duplicates within and across both halves: credits Alice, Alice and Bob with an
  // organization named Bob give two names. A work without an organization adds nothing from the
  // second half.
  auto names_st = TRY(Statement::prepare(
      db,
      "SELECT p.name FROM work_credit wc JOIN contributor p ON p.id=wc.contributor_id WHERE "
      "wc.work_id=?1 UNION SELECT o.name FROM work w JOIN organization o ON "
      "o.id=w.organization_id WHERE w.id=?1"));
  names_st.bind(1, work_id);
  const std::vector<std::string> names =
      TRY(names_st.collect_rows([](Statement& row) { return row.text(0); }));

  // ?3 serves as both source and target. OR IGNORE leaves an existing term alone, so a translation
  // someone has already chosen survives seeding.
  auto insert = TRY(Statement::prepare(
      db,
      "INSERT OR IGNORE INTO glossary_term(scope,scope_id,target_lang,source,target,note) "
      "VALUES('work',?1,?2,?3,?3,'credit')"));
  int64_t added = 0;
  for (const std::string& name : names) {
    // SQLite refuses to bind to a statement that has been stepped and not reset. On the first pass
    // this does nothing.
    insert.reset();
    insert.bind(1, work_id).bind(2, std::string_view(lang)).bind(3, std::string_view(name));
    TRY(insert.run());
    // Read right after each insert, since the count belongs to the latest one. Three names of
    // which one is already a term give 2.
    added += storage::changed_rows(db);
  }
  return added;
}

asio::awaitable<Result<int64_t, StorageError>> seed_glossary(storage::Storage storage,
                                                             int64_t project_id) {
  auto write = [project_id](sqlite3* db) { return write_seed_terms(db, project_id); };
  auto seeded = storage::catalogue_write_again(std::move(storage), std::move(write));
  co_return co_await std::move(seeded);
}

}  // namespace corvale::studio
