// SQL fragments over a `work` row that store queries and the works list
// build into their statements: the store code of a work, the condition that
// store facts are still missing for it. Pure text building; every fragment
// is the program's own text and binds no parameter.
//
//   std::string sql = "SELECT " + store_code_sql("w") + " FROM work w WHERE " +
//                     metadata_missing_sql("w");
#pragma once

#include <string>
#include <string_view>

namespace corvale::catalog {

// The product code under which a work is asked about at the store: its
// rj_code when that begins with RJ, else its first RJ product code in byte
// order, else NULL. `alias` names the work row.
std::string store_code_sql(std::string_view alias);

// True when the work still lacks store facts: its code's stored answer
// belongs to another work or none, or its circle, voice actors or (while
// genres are switched on) genres are open and no store answer says the
// store has none.
std::string metadata_missing_sql(std::string_view alias);

}  // namespace corvale::catalog
