#include "translation/requests/restore_writes.h"

#include "storage/statement.h"

namespace corvale::translation::requests {

using storage::Statement;
using storage::StorageError;

Result<uint64_t, StorageError> restore_request_rows(sqlite3* db,
                                                    std::span<const requests::WantedRow> rows,
                                                    std::optional<int64_t> focus) {
  auto st = TRY(Statement::prepare(
      db,
      "UPDATE media_item SET subtitle_wanted=?2,subtitle_wanted_ms=?3 WHERE id=?1 AND "
      "subtitle_wanted=0"));
  uint64_t changed = 0;
  for (const requests::WantedRow& row : rows) {
    st.reset().bind(1, row.id).bind(2, int64_t{focus && *focus == row.id ? 2 : 1});
    st.bind(3, row.subtitle_wanted_ms);
    TRY(st.run());
    changed += static_cast<uint64_t>(storage::changed_rows(db));
  }
  return changed;
}

}  // namespace corvale::translation::requests
