/*
 * Builds the SQL for four browse lists and runs each on a read lease. The people, circles and
 * field tag lists share one path: a builder checks its arguments and gives either an error or the
 * SQL with its bound values, and read_rows turns that into rows. The builders run inside the plain
 * public functions, so the caller's string views are copied before any coroutine starts. Work
 * types go their own way, with one query for the types and a second one repeated for each type.
 */
#include "organize/browse/browse_lists.h"

#include <algorithm>
#include <array>
#include <string>

#include "catalog/store_work_sql.h"
#include "organize/browse/browse_sql.h"
#include "organize/browse/works_filter.h"
#include "storage/awaited.h"
#include "text/unicode.h"

namespace corvale::organize::browse {

using storage::SqlParams;
using storage::Statement;
using storage::StorageError;

namespace {

// Matched exactly and case-sensitively, so "Writer" is refused while "writer" passes.
constexpr std::array<std::string_view, 5> kListedRoles = {"writer", "composer", "performer",
                                                          "voice_actor", "illustrator"};

StorageError invalid_filter() { return storage::Refusal{"INVALID_FILTER"}; }

// The query's length counts before trimming, so a long run of blanks is
// refused although it would search for nothing.
bool query_too_long(std::string_view query) {
  // Counts scalar values, not bytes: 64 kana take 192 bytes in UTF-8 and still pass, while 65
  // ASCII letters do not.
  return text::count_scalars(query) > kMaxQueryChars;
}

// Out-of-range limits are adjusted rather than refused: 0 becomes 1 and 5000 becomes 2000.
int64_t clamp_limit(uint32_t limit) { return std::clamp<uint32_t>(limit, 1, kMaxListLimit); }

// The name search: ?<first> is the trimmed query, ?<first+1> its pattern.
std::string name_condition(std::string_view column, int first) {
  const std::string q = "?" + std::to_string(first);
  const std::string p = "?" + std::to_string(first + 1);
  // With `first` 2 and column p.name this gives (?2='' OR p.name LIKE ?3 ESCAPE '\'). A blank
  // query is trimmed to '' and so lets every name through.
  return "(" + q + "='' OR " + std::string(column) + " LIKE " + p + " ESCAPE '\\')";
}

// Appends exactly two values in the order name_condition numbers them, so it must be called when
// `first` - 1 values are already in `params`.
void push_query(SqlParams& params, std::string_view query) {
  params.emplace_back(std::string(text::trim_white_space(query)));
  params.emplace_back(like_contains_pattern(query));
}

// A statement and the values it binds as ?1..?n.
struct BoundSql {
  std::string sql;
  SqlParams params;
};

Result<BoundSql, StorageError> people_sql(std::string_view role, std::string_view query,
                                          uint32_t limit) {
  if (std::find(kListedRoles.begin(), kListedRoles.end(), role) == kListedRoles.end())
    return Err{invalid_filter()};
  if (query_too_long(query)) return Err{invalid_filter()};
  // DISTINCT keeps a work joined more than once to the same contributor from counting twice. The
  // id as last sort key settles equal names, so the limit cuts at the same place each time.
  BoundSql out{
      "SELECT p.id,p.name,count(DISTINCT w.id) AS works FROM contributor p "
      "JOIN work_credit wc ON wc.contributor_id=p.id AND wc.role=?1 "
      "JOIN work w ON w.id=wc.work_id WHERE " +
          counted_work_clause() + " AND " + name_condition("p.name", 2) +
          " GROUP BY p.id ORDER BY works DESC,p.name,p.id LIMIT ?4",
      {}};
  // Values are pushed in placeholder order: ?1 role, ?2 and ?3 the query, ?4 the limit.
  out.params.emplace_back(std::string(role));
  push_query(out.params, query);
  out.params.emplace_back(clamp_limit(limit));
  return out;
}

Result<BoundSql, StorageError> circles_sql(std::string_view query, uint32_t limit) {
  if (query_too_long(query)) return Err{invalid_filter()};
  // No role is bound here, so the numbering starts one lower than in people_sql: ?1 and ?2 are the
  // query, ?3 the limit.
  BoundSql out{
      "SELECT o.id,o.name,count(DISTINCT w.id) AS works FROM organization o "
      "JOIN work w ON w.organization_id=o.id WHERE " +
          counted_work_clause() + " AND " + name_condition("o.name", 1) +
          " GROUP BY o.id ORDER BY works DESC,o.name,o.id LIMIT ?3",
      {}};
  push_query(out.params, query);
  out.params.emplace_back(clamp_limit(limit));
  return out;
}

Result<BoundSql, StorageError> field_tags_sql(std::string_view ns) {
  if (ns != "genre" && ns != "language") return Err{invalid_filter()};
  // The row limit is a constant of the program and can be written into the text; the namespace is
  // the one bound value.
  BoundSql out{field_tag_rows_sql() + " LIMIT " + std::to_string(kMaxTagRows), {}};
  out.params.emplace_back(std::string(ns));
  return out;
}

// The rows of a statement built before the read, or the error of building it
// (without a lease).
asio::awaitable<Result<std::vector<NameCountRow>, StorageError>> read_rows(
    storage::Storage storage, storage::ReadLabel label, Result<BoundSql, StorageError> bound) {
  // `bound` is taken by value and lives in the coroutine frame, so a refused argument surfaces
  // when the caller awaits, not at the call.
  if (!bound) co_return Err{std::move(bound).error()};
  // A named reader: g++ 12 destroys a lambda temporary inside a co_await
  // expression twice.
  auto read = [b = std::move(bound).value()](sqlite3* db) {
    return name_count_rows(db, b.sql, b.params);
  };
  co_return co_await storage::read_on_lease(std::move(storage), label, std::move(read));
}

}  // namespace

asio::awaitable<Result<std::vector<NameCountRow>, StorageError>> list_people(
    const storage::Storage& storage, std::string_view role, std::string_view query,
    uint32_t limit) {
  return read_rows(storage, "corvale::organize::browse::list_people",
                   people_sql(role, query, limit));
}

asio::awaitable<Result<std::vector<NameCountRow>, StorageError>> list_circles(
    const storage::Storage& storage, std::string_view query, uint32_t limit) {
  return read_rows(storage, "corvale::organize::browse::list_circles", circles_sql(query, limit));
}

asio::awaitable<Result<std::vector<NameCountRow>, StorageError>> list_field_tags(
    const storage::Storage& storage, std::string_view ns) {
  return read_rows(storage, "corvale::organize::browse::list_field_tags", field_tags_sql(ns));
}

asio::awaitable<Result<std::vector<WorkTypeRow>, StorageError>> list_work_types(
    const storage::Storage& storage) {
  const std::string count_sql = "SELECT count(*) FROM work w WHERE w.id IN (" +
                                catalog::store_work_ids_where("dw.state='ok' AND dw.work_type=?1") +
                                ") AND " + counted_work_clause();
  // The lambda owns a copy of the count statement's text because it runs after this function has
  // returned.
  return storage::read_on_lease(
      storage, "corvale::organize::browse::list_work_types",
      [count_sql](sqlite3* db) -> Result<std::vector<WorkTypeRow>, StorageError> {
        // Ordered by code so that the same 200 types are read every time.
        auto types = TRY(Statement::prepare(
            db,
            "SELECT work_type,max(work_type_label) FROM dlsite_work WHERE state='ok' AND "
            "work_type IS NOT NULL AND work_type<>'' GROUP BY work_type ORDER BY work_type "
            "LIMIT " +
                std::to_string(kMaxTagRows)));
        auto pairs = TRY(types.collect_rows([](Statement& s) -> Result<WorkTypeRow, StorageError> {
          return WorkTypeRow{TRY(s.text(0)), TRY(s.optional_text(1)), 0};
        }));
        // Prepared once and rebound for each type, which means up to 200 runs on the same lease.
        auto count = TRY(Statement::prepare(db, count_sql));
        std::vector<WorkTypeRow> rows;
        for (WorkTypeRow& row : pairs) {
          count.reset().bind(1, std::string_view(row.work_type));
          // The count is read before the row is moved, since the bound view points into
          // row.work_type.
          row.works = TRY(single_count(count));
          if (row.works > 0) rows.push_back(std::move(row));
        }
        // Grouping made the codes unique, so the code settles every tie: "B" with 7 works comes
        // first, then "A" and "C" with 3 each.
        std::stable_sort(rows.begin(), rows.end(), [](const WorkTypeRow& a, const WorkTypeRow& b) {
          if (a.works != b.works) return a.works > b.works;
          return a.work_type < b.work_type;
        });
        return rows;
      });
}

}  // namespace corvale::organize::browse
