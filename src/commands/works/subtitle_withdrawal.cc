#include "commands/works/subtitle_withdrawal.h"

#include <utility>

#include "commands/catalogue_task.h"
#include "commands/command_errors.h"
#include "storage/id_list.h"
#include "storage/statement.h"

namespace corvale::commands {

asio::awaitable<Result<void, std::string>> clear_subtitle_wanted(storage::Storage storage,
                                                                 std::vector<int64_t> work_ids) {
  if (work_ids.empty()) co_return Result<void, std::string>{};
  const std::string sql =
      "UPDATE media_item SET subtitle_wanted=0 WHERE id IN (SELECT m.id FROM media_item m WHERE "
      "m.subtitle_wanted>0 AND m.work_id IN (" +
      storage::join_ids(work_ids) + ") LIMIT " + std::to_string(kWithdrawalPass) + ")";
  for (;;) {
    auto pass = [sql](sqlite3* db) -> Result<int64_t, storage::StorageError> {
      auto st = TRY(storage::Statement::prepare(db, sql));
      TRY(st.run());
      return storage::changed_rows(db);
    };
    auto changed_call = catalogue_write(storage, std::move(pass));
    auto changed = co_await std::move(changed_call);
    if (!changed) co_return Err{storage_error_code(std::move(changed).error())};
    if (*changed < kWithdrawalPass) break;
  }
  co_return Result<void, std::string>{};
}

}  // namespace corvale::commands
