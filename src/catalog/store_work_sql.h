// SQL fragments over the store records (`dlsite_work`) that link to works:
// the ids of works a store record matches, and the all-ages condition that
// keeps adult works out of listings. Both are fixed texts built from the
// caller's own expressions; they bind nothing.
//
//   std::string sql = "SELECT count(*) FROM work w WHERE w.id IN (" +
//                     store_work_ids_where("dw.state='ok' AND dw.work_type=?1") + ")";
//   if (auto age = all_ages_clause("w.id", 2)) sql += " AND " + *age;
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvale::catalog {

// A subquery yielding the ids of works matched by a store record
// (`dlsite_work` aliased `dw`) for which `store_condition` holds. A record
// matches a work through its `work_id`, through the work's `rj_code` or
// through one of the work's product codes.
std::string store_work_ids_where(std::string_view store_condition);

// The age condition for an SQL expression yielding a work id or NULL.
// Mode 0: none; 1: not an adult work; 2: the library.all_ages_only setting
// is off, or not an adult work. The setting is read inside the statement,
// so a change takes effect at the next query. An adult work is one matched
// by a store record in state 'ok' with age category 2 or 3.
std::optional<std::string> all_ages_clause(std::string_view work_expr, int mode);

// A statement whose one row tells whether the library.all_ages_only setting
// is on (1) or off (0), as mode 2 of all_ages_clause reads it.
std::string all_ages_setting_sql();

}  // namespace corvale::catalog
