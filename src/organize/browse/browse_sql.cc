/*
 * Runs browse SQL on the caller's connection and maps the results to rows or one integer. Both
 * runners prepare and bind first, then either collect every mapped row or hand the statement to
 * the one-row reader. TRY passes the first error straight up.
 */
#include "organize/browse/browse_sql.h"

#include "organize/browse/works_filter.h"

namespace corvale::organize::browse {

using storage::Statement;
using storage::StorageError;

std::string field_tag_rows_sql() {
  // A work whose three media items all carry the tag gives three joined rows, so DISTINCT is what
  // makes it count 1.
  return "SELECT t.id,t.display_name,count(DISTINCT m.work_id) AS works FROM tag t "
         "JOIN manual_tag mt ON mt.tag_id=t.id AND mt.accepted=1 "
         "JOIN media_item m ON m.id=mt.media_id "
         "JOIN file_entry f ON f.media_id=m.id AND f.is_primary=1 AND f.state='present' "
         "WHERE t.namespace=?1 AND m.work_id IS NOT NULL AND " +
         media_all_ages_clause() + " GROUP BY t.id ORDER BY works DESC,t.display_name,t.id";
}

Result<std::vector<NameCountRow>, StorageError> name_count_rows(sqlite3* db, std::string_view sql,
                                                                const storage::SqlParams& params) {
  auto st = TRY(Statement::prepare_bound(db, sql, params));
  return st.collect_rows([](Statement& s) -> Result<NameCountRow, StorageError> {
    return NameCountRow{TRY(s.integer(0)), TRY(s.text(1)), TRY(s.integer(2))};
  });
}

Result<int64_t, StorageError> single_count(Statement& st) {
  // No row is an error, not zero. A bare count(*) yields a row even over an empty table.
  if (!TRY(st.step())) return Err{StorageError(storage::sqlite_no_row())};
  return st.integer(0);
}

Result<int64_t, StorageError> count_of(sqlite3* db, std::string_view sql,
                                       const storage::SqlParams& params) {
  auto st = TRY(Statement::prepare_bound(db, sql, params));
  return single_count(st);
}

}  // namespace corvale::organize::browse
