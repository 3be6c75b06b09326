/*
 * Answers three read-only questions: who and what belongs to one work, how large the library is,
 * and which people, circles and genres it can be sorted by. Each awaitable operation hands
 * read_on_lease a lambda, which calls a blocking reader with the leased connection. The reader
 * fills its result struct one statement after another, and TRY drops the half-filled struct at the
 * first error. The library-wide SQL is put together before the lambda runs and travels inside it.
 */
#include "organize/browse/library_overview.h"

#include <algorithm>
#include <string>
#include <vector>

#include "organize/browse/browse_sql.h"
#include "organize/browse/works_filter.h"
#include "storage/awaited.h"
#include "text/unicode.h"

namespace corvale::organize::browse {

using storage::SqlParams;
using storage::Statement;
using storage::StorageError;

namespace {

Result<void, StorageError> read_credits(sqlite3* db, int64_t work_id, WorkPeople& out) {
  // Same-named contributors come out by id, so the lists are stable.
  auto st = TRY(Statement::prepare(
      db,
      "SELECT p.id,p.name,wc.role FROM work_credit wc JOIN contributor p ON "
      "p.id=wc.contributor_id WHERE wc.work_id=?1 ORDER BY p.name,p.id,wc.role"));
  st.bind(1, work_id);
  while (TRY(st.step())) {
    // The count is 0 because a credit carries no number of works.
    NameCountRow row{TRY(st.integer(0)), TRY(st.text(1)), 0};
    const std::string role = TRY(st.text(2));
    // Performers share the list of voice actors. A role without a branch is passed over, not
    // reported as an error.
    if (role == "voice_actor" || role == "performer")
      out.voice_actors.push_back(std::move(row));
    else if (role == "illustrator")
      out.illustrators.push_back(std::move(row));
    else if (role == "writer")
      out.writers.push_back(std::move(row));
    else if (role == "composer")
      out.composers.push_back(std::move(row));
  }
  return {};
}

Result<WorkPeople, StorageError> read_work_people(sqlite3* db, int64_t work_id) {
  WorkPeople out;
  const SqlParams id{work_id};
  // The constant 0 fills the third column that name_count_rows reads from every row.
  auto circle = TRY(name_count_rows(
      db,
      "SELECT o.id,o.name,0 FROM work w JOIN organization o ON o.id=w.organization_id WHERE "
      "w.id=?1",
      id));
  // No row comes back when the work does not exist or has no organization; the circle then keeps
  // its default value.
  if (!circle.empty()) out.circle = std::move(circle.front());
  TRY(read_credits(db, work_id, out));
  // The third column here counts the tag's accepted uses on this work's media items, not works: a
  // tag accepted on four of its files gives 4.
  out.tags = TRY(name_count_rows(
      db,
      "SELECT t.id,t.display_name,count(*) FROM media_item m JOIN manual_tag mt ON "
      "mt.media_id=m.id AND mt.accepted=1 JOIN tag t ON t.id=mt.tag_id WHERE m.work_id=?1 AND "
      "t.namespace NOT IN ('wd14','siglip','transcript') GROUP BY t.id "
      "ORDER BY t.namespace,t.display_name,t.id",
      id));
  out.suggestions = TRY(suggested_evidence_count(db, work_id));
  return out;
}

struct StatsSql {
  std::string works, with_voice_actor, with_circle, voice_actors, circles;
};

// counted_work_clause refers to the work as `w`, so each statement that includes it must use that
// alias.
StatsSql stats_sql() {
  const std::string counted = counted_work_clause();
  const std::string works = "SELECT count(*) FROM work w WHERE " + counted;
  // The strings are matched to the fields of StatsSql by position. All five have the same type, so
  // a swapped pair would still compile and report the wrong count.
  return StatsSql{
      works,
      works +
          " AND EXISTS(SELECT 1 FROM work_credit vc WHERE vc.work_id=w.id AND "
          "vc.role='voice_actor')",
      works + " AND w.organization_id IS NOT NULL",
      "SELECT count(DISTINCT wc.contributor_id) FROM work_credit wc JOIN work w ON "
      "w.id=wc.work_id WHERE wc.role='voice_actor' AND " +
          counted,
      "SELECT count(DISTINCT w.organization_id) FROM work w WHERE " + counted,
  };
}

Result<LibraryStats, StorageError> read_stats(sqlite3* db, const StatsSql& sql) {
  LibraryStats out;
  out.works = TRY(count_of(db, sql.works));
  out.with_voice_actor = TRY(count_of(db, sql.with_voice_actor));
  out.with_circle = TRY(count_of(db, sql.with_circle));
  out.voice_actors = TRY(count_of(db, sql.voice_actors));
  // count(DISTINCT ...) ignores NULL, so works without an organization add nothing. Organizations
  // of any kind are counted, while the classification list takes kind 'circle' only, so the two
  // can differ.
  out.circles = TRY(count_of(db, sql.circles));
  out.suggestions =
      TRY(count_of(db, "SELECT count(*) FROM work_evidence WHERE status='suggested'"));
  return out;
}

struct ClassificationSql {
  std::string people, circles, genres;
};

// People are grouped by contributor and role: someone with three voiced works and one illustrated
// work gives two rows, with 3 and 1. As in stats_sql, the strings must follow the field order.
ClassificationSql classification_sql() {
  const std::string counted = counted_work_clause();
  return ClassificationSql{
      "SELECT p.id,p.name,count(DISTINCT w.id) AS works,wc.role FROM contributor p "
      "JOIN work_credit wc ON wc.contributor_id=p.id AND wc.role IN ('voice_actor','illustrator') "
      "JOIN work w ON w.id=wc.work_id WHERE " +
          counted + " GROUP BY p.id,wc.role ORDER BY works DESC,p.name,p.id",
      "SELECT o.id,o.name,count(DISTINCT w.id) AS works FROM organization o "
      "JOIN work w ON w.organization_id=o.id WHERE o.kind='circle' AND " +
          counted + " GROUP BY o.id ORDER BY works DESC,o.name,o.id",
      field_tag_rows_sql(),
  };
}

bool blank_name(const NameCountRow& row) { return text::trim_white_space(row.name).empty(); }

// Works on the rows already read, since SQLite's trim() by default removes only spaces. The
// remaining rows keep their order.
void drop_blank_names(std::vector<NameCountRow>& rows) { std::erase_if(rows, blank_name); }

Result<Classifications, StorageError> read_classifications(sqlite3* db,
                                                           const ClassificationSql& sql) {
  Classifications out;
  auto people = TRY(Statement::prepare(db, sql.people));
  while (TRY(people.step())) {
    NameCountRow row{TRY(people.integer(0)), TRY(people.text(1)), TRY(people.integer(2))};
    // The join admits two roles only, so anything but 'voice_actor' is an illustrator. A role
    // added to the IN list would need its own branch here. Splitting the sorted rows leaves each
    // list sorted.
    const std::string role = TRY(people.text(3));
    (role == "voice_actor" ? out.voice_actor : out.illustrator).push_back(std::move(row));
  }
  out.circle = TRY(name_count_rows(db, sql.circles));
  out.genre = TRY(name_count_rows(db, sql.genres, SqlParams{std::string("genre")}));
  for (auto* list : {&out.voice_actor, &out.circle, &out.illustrator, &out.genre})
    drop_blank_names(*list);
  return out;
}

}  // namespace

Result<int64_t, StorageError> suggested_evidence_count(sqlite3* db, int64_t work_id) {
  return count_of(db, "SELECT count(*) FROM work_evidence WHERE work_id=?1 AND status='suggested'",
                  SqlParams{work_id});
}

asio::awaitable<Result<WorkPeople, StorageError>> work_people(const storage::Storage& storage,
                                                              int64_t work_id) {
  // This is a plain function that returns the awaitable, so its parameters may be gone when the
  // task runs. The lambda therefore holds its own copy of the id.
  return storage::read_on_lease(storage, "corvale::organize::browse::work_people",
                                [work_id](sqlite3* db) { return read_work_people(db, work_id); });
}

asio::awaitable<Result<LibraryStats, StorageError>> stats(const storage::Storage& storage) {
  // The lambda owns the SQL strings, which keeps them alive for the string views that count_of
  // takes.
  return storage::read_on_lease(storage, "corvale::organize::browse::stats",
                                [sql = stats_sql()](sqlite3* db) { return read_stats(db, sql); });
}

asio::awaitable<Result<Classifications, StorageError>> classifications(
    const storage::Storage& storage) {
  return storage::read_on_lease(
      storage, "corvale::organize::browse::classifications",
      [sql = classification_sql()](sqlite3* db) { return read_classifications(db, sql); });
}

}  // namespace corvale::organize::browse
