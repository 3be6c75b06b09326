#include "catalog/adult_works.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "catalog/list_state.h"
#include "catalog/store_work_sql.h"
#include "json/arrays.h"
#include "storage/connection.h"
#include "storage/read_pool.h"
#include "storage/statement.h"

namespace corvale::catalog {

namespace {

struct Kept {
  std::mutex mutex;
  std::shared_ptr<const AdultWorks> adult;
};

Kept& kept() {
  static Kept* k = new Kept();  // never destroyed: reads may run at exit
  return *k;
}

Result<std::shared_ptr<const AdultWorks>, storage::StorageError> read_adult(
    const storage::Storage& storage, storage::CatalogueToken token) {
  auto lease = TRY(storage::lease_read_connection(storage.read_pool(),
                                                  "corvale::catalog::adult_works"));
  sqlite3* db = lease.connection();
  auto adult = std::make_shared<AdultWorks>();
  adult->token = token;
  // One read transaction, so that the ids and the setting are of one commit.
  TRY(storage::exec_batch(db, "BEGIN"));
  auto read = [&]() -> Result<void, storage::StorageError> {
    auto ids = TRY(storage::Statement::prepare(
        db, "SELECT work_id FROM (" +
                store_work_ids_where("dw.state='ok' AND dw.age_category IN (2,3)") +
                ") ORDER BY 1"));
    const std::vector<int64_t> listed =
        TRY(ids.collect_rows([](storage::Statement& s) { return s.integer(0); }));
    adult->ids_json = json::int_array(listed);
    auto on = TRY(storage::Statement::prepare(db, all_ages_setting_sql()));
    adult->setting_on = TRY(on.step()) && TRY(on.integer(0)) != 0;
    return {};
  }();
  (void)storage::exec_batch(db, "COMMIT");
  TRY(std::move(read));
  return std::shared_ptr<const AdultWorks>(std::move(adult));
}

// Whether what was read under `kept` holds in `now`: the all-ages watch
// saw no commit since, or only commits that changed items' own rows (their
// works), which the adult works do not read.
bool holds(const ListState& now, storage::CatalogueToken kept) {
  if (still_holds(now, kept)) return true;
  return now.changes && kept.engine == now.token.engine &&
         storage::changed_items_since(*now.changes, kept.commits, now.watches).has_value();
}

}  // namespace

Result<AdultWorks, storage::StorageError> adult_works(const storage::Storage& storage) {
  const ListState now = list_state(storage, storage::watch_bit(storage::Watch::AgeListing));
  {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    if (k.adult && holds(now, k.adult->token)) {
      // Nothing the answer reads changed up to now's token.
      if (!(k.adult->token == now.token)) {
        auto moved = std::make_shared<AdultWorks>(*k.adult);
        moved->token = now.token;
        k.adult = std::move(moved);
      }
      return *k.adult;
    }
  }
  std::shared_ptr<const AdultWorks> adult = TRY(read_adult(storage, now.token));
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  k.adult = adult;
  return AdultWorks(*adult);
}

}  // namespace corvale::catalog
