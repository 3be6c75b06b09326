/*
 * Builds the SQL conditions that browse queries splice into their WHERE clauses, each tied to a
 * fixed table alias, and the pattern for name searches.
 */
#include "organize/browse/works_filter.h"

#include "catalog/store_work_sql.h"
#include "storage/query_helpers.h"
#include "text/unicode.h"

namespace corvale::organize::browse {

std::string_view live_work_clause() {
  // EXISTS adds no rows, so a work with several present files still counts once.
  return "EXISTS(SELECT 1 FROM media_item lm JOIN file_entry lf ON lf.media_id=lm.id WHERE "
         "lm.work_id=w.id AND lf.is_primary=1 AND lf.state='present')";
}

std::string counted_work_clause() {
  return std::string(live_work_clause()) + " AND " + *catalog::all_ages_clause("w.id", 2);
}

std::string media_all_ages_clause() { return *catalog::all_ages_clause("m.work_id", 2); }

std::string like_contains_pattern(std::string_view text) {
  return storage::like_contains_pattern(text::trim_white_space(text));
}

}  // namespace corvale::organize::browse
