#include "translation/requests/scope_requests.h"

#include "storage/statement.h"

namespace corvale::translation::requests {

using storage::Statement;
using storage::StorageError;

std::string subtitle_requests_sql(size_t filter_params, std::string_view filter_sql) {
  const std::string time = std::to_string(filter_params + 1);
  const std::string restamp = std::to_string(filter_params + 2);
  return "UPDATE media_item SET subtitle_wanted=1,subtitle_wanted_ms=?" + time +
         " WHERE id IN (SELECT m.id FROM media_item m WHERE m.kind IN ('audio','video') AND "
         "(m.subtitle_wanted=0 OR (m.subtitle_wanted=1 AND m.subtitle_wanted_ms=?" +
         restamp + ")) AND " + std::string(filter_sql) + " LIMIT 500)";
}

Result<uint64_t, StorageError> write_subtitle_requests(sqlite3* db, const std::string& filter_sql,
                                                       std::span<const int64_t> filter_params,
                                                       int64_t time,
                                                       std::optional<int64_t> restamp) {
  auto st = TRY(Statement::prepare(db, subtitle_requests_sql(filter_params.size(), filter_sql)));
  int index = 1;
  for (int64_t param : filter_params) st.bind(index++, param);
  st.bind(index++, time);
  st.bind(index, restamp);
  TRY(st.run());
  return static_cast<uint64_t>(storage::changed_rows(db));
}

}  // namespace corvale::translation::requests
