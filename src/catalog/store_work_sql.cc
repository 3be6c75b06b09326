/*
 * Builds the set of work ids matched by store records and, on top of it, the all-ages condition
 * that excludes the adult ones.
 */
#include "catalog/store_work_sql.h"

namespace corvale::catalog {

namespace {

// Whether the library.all_ages_only setting is on.
constexpr std::string_view kSettingOn =
    "coalesce((SELECT json_extract(value_json,'$') FROM app_setting WHERE "
    "key='library.all_ages_only'),0)=1";

// The NULL test comes first because NULL NOT IN a non-empty list is NULL, which would drop the
// row.
std::string non_adult(std::string_view c) {
  return "(" + std::string(c) + " IS NULL OR " + std::string(c) + " NOT IN (" +
         store_work_ids_where("dw.state='ok' AND dw.age_category IN (2,3)") + "))";
}

}  // namespace

std::string store_work_ids_where(std::string_view store_condition) {
  const std::string c(store_condition);
  // The condition appears three times, so its parameters must be numbered (?1) for all copies to
  // share one value.
  return "SELECT dw.work_id FROM dlsite_work dw WHERE dw.work_id IS NOT NULL AND (" + c +
         ") UNION SELECT sw.id FROM dlsite_work dw JOIN work sw ON sw.rj_code=dw.code WHERE (" + c +
         ") UNION SELECT sp.work_id FROM dlsite_work dw JOIN work_product_code sp ON "
         "sp.code=dw.code WHERE (" +
         c + ")";
}

std::optional<std::string> all_ages_clause(std::string_view work_expr, int mode) {
  if (mode == 1) return non_adult(work_expr);
  // With the setting off, the first half is true and the row passes whatever its age category.
  if (mode == 2) return "(NOT " + std::string(kSettingOn) + " OR " + non_adult(work_expr) + ")";
  return std::nullopt;
}

std::string all_ages_setting_sql() { return "SELECT " + std::string(kSettingOn); }

}  // namespace corvale::catalog
