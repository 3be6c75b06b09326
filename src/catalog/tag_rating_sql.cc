/*
 * Pastes the alias and the rating keys into one negated test that can be joined with AND.
 */
#include "catalog/tag_rating_sql.h"

namespace corvale::catalog {

std::string wd14_rating_filter_sql(std::string_view alias) {
  const std::string a(alias);
  return "NOT (" + a + ".namespace='wd14' AND " + a + ".canonical_key IN (" +
         std::string(kWd14RatingKeysSql) + "))";
}

}  // namespace corvale::catalog
