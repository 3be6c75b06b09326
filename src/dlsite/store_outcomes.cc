#include "dlsite/store_outcomes.h"

#include <sqlite3.h>

#include <utility>
#include <vector>

#include "json/json.h"
#include "records/store_records.h"
#include "storage/awaited.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"
#include "storage/tag_generation.h"

namespace corvale::dlsite {

using storage::Statement;
using storage::StorageError;

namespace {

constexpr char kUpsertOkSql[] =
    "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,title_kana,circle_name,"
    "circle_id,release_date,work_type,work_type_label,age_category,creators_json,genres_json,"
    "translations_json) VALUES(?1,?2,'ok',?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14) "
    "ON CONFLICT(code) DO UPDATE SET work_id=excluded.work_id,state='ok',"
    "fetched_ms=excluded.fetched_ms,title=excluded.title,title_kana=excluded.title_kana,"
    "circle_name=excluded.circle_name,circle_id=excluded.circle_id,"
    "release_date=excluded.release_date,work_type=excluded.work_type,"
    "work_type_label=excluded.work_type_label,age_category=excluded.age_category,"
    "creators_json=excluded.creators_json,genres_json=excluded.genres_json,"
    "translations_json=excluded.translations_json";
constexpr char kUpsertNotFoundSql[] =
    "INSERT INTO dlsite_work(code,work_id,state,fetched_ms) VALUES(?1,?2,'not_found',?3) "
    "ON CONFLICT(code) DO UPDATE SET work_id=excluded.work_id,state='not_found',"
    "fetched_ms=excluded.fetched_ms";
constexpr char kUpsertErrorSql[] =
    "INSERT INTO dlsite_work(code,work_id,state,fetched_ms) VALUES(?1,?2,'error',?3) "
    "ON CONFLICT(code) DO UPDATE SET work_id=excluded.work_id,fetched_ms=excluded.fetched_ms "
    "WHERE dlsite_work.state='error'";

Statement& bind_text(Statement& st, int index, const std::optional<std::string>& text) {
  if (text) return st.bind(index, std::string_view(*text));
  return st.bind_null(index);
}

Result<void, StorageError> dequeue(sqlite3* db, std::string_view code) {
  auto st = TRY(Statement::cached(db, "DELETE FROM dlsite_queue WHERE code=?1"));
  st->bind(1, code);
  return st->run();
}

// The 'not_found' and 'error' writes: the verdict row, then the queue row.
Result<void, StorageError> store_verdict(sqlite3* db, const char* sql, std::string_view code,
                                         int64_t fetched_ms) {
  const std::optional<int64_t> work_id = TRY(work_of_store_code(db, code));
  {
    auto st = TRY(Statement::cached(db, sql));
    st->bind(1, code).bind(2, work_id).bind(3, fetched_ms);
    TRY(st->run());
  }
  return dequeue(db, code);
}

asio::awaitable<Result<void, StorageError>> verdict_transaction(storage::Storage storage,
                                                                const char* sql, std::string code,
                                                                int64_t fetched_ms) {
  // The writer hands back values; a flag stands for "done".
  auto closure = [sql, code = std::move(code),
                  fetched_ms](sqlite3* db) -> Result<bool, StorageError> {
    TRY(store_verdict(db, sql, code, fetched_ms));
    return true;
  };
  auto write = storage::catalogue_write_again(std::move(storage), std::move(closure));
  auto written = co_await std::move(write);
  if (!written) co_return Err{std::move(written).error()};
  co_return Result<void, StorageError>{};
}

}  // namespace

Result<std::optional<int64_t>, StorageError> work_of_store_code(sqlite3* db,
                                                                std::string_view code) {
  auto st = TRY(Statement::cached(
      db,
      "SELECT coalesce((SELECT id FROM work WHERE rj_code=?1),(SELECT work_id FROM "
      "work_product_code WHERE code=?1))"));
  st->bind(1, code);
  if (!TRY(st->step())) return Err{StorageError{storage::sqlite_no_row()}};
  return st->optional_integer(0);
}

Result<StoreApply, StorageError> store_product_ok(sqlite3* db, const DlsiteProduct& product,
                                                  bool genres_enabled, int64_t fetched_ms,
                                                  const Clock& clock) {
  const std::optional<int64_t> work_id = TRY(work_of_store_code(db, product.code));
  const std::string creators = records::write_creators(product.creators);
  const std::string genres =
      json::to_json(genres_enabled ? product.genres : std::vector<std::string>{});
  const std::string translations = json::to_json(product.translations);
  {
    auto st = TRY(Statement::cached(db, kUpsertOkSql));
    st->bind(1, std::string_view(product.code)).bind(2, work_id).bind(3, fetched_ms);
    bind_text(*st, 4, product.title);
    bind_text(*st, 5, product.title_kana);
    bind_text(*st, 6, product.circle_name);
    bind_text(*st, 7, product.circle_id);
    bind_text(*st, 8, product.release_date);
    bind_text(*st, 9, product.work_type);
    bind_text(*st, 10, product.work_type_label);
    st->bind(11, product.age_category)
        .bind(12, std::string_view(creators))
        .bind(13, std::string_view(genres))
        .bind(14, std::string_view(translations));
    TRY(st->run());
  }
  TRY(dequeue(db, product.code));
  if (!work_id) return StoreApply{};
  return apply_store_facts(db, *work_id, product, genres_enabled, clock);
}

Result<void, StorageError> store_product_not_found(sqlite3* db, std::string_view code,
                                                   int64_t fetched_ms) {
  return store_verdict(db, kUpsertNotFoundSql, code, fetched_ms);
}

Result<void, StorageError> store_product_error(sqlite3* db, std::string_view code,
                                               int64_t fetched_ms) {
  return store_verdict(db, kUpsertErrorSql, code, fetched_ms);
}

asio::awaitable<Result<bool, StorageError>> store_ok_transaction(
    storage::Storage storage, DlsiteProduct product, int64_t fetched_ms,
    std::shared_ptr<const Clock> clock) {
  auto closure = [product = std::move(product), fetched_ms,
                  clock = std::move(clock)](sqlite3* db) -> Result<StoreApply, StorageError> {
    const bool genres = storage::read_bool_setting(db, kGenresSetting, false);
    return store_product_ok(db, product, genres, fetched_ms, *clock);
  };
  // Made again when it runs past its budget: the product was fetched, and
  // giving it up would cost the store another request.
  auto write = storage::catalogue_write_again(std::move(storage), std::move(closure),
                                              storage::kLongWriteBudget);
  auto written = co_await std::move(write);
  if (!written) co_return Err{std::move(written).error()};
  if (written->tags_created) storage::raise_tag_generation();
  co_return written->changed;
}

asio::awaitable<Result<void, StorageError>> store_not_found_transaction(storage::Storage storage,
                                                                        std::string code,
                                                                        int64_t fetched_ms) {
  auto write =
      verdict_transaction(std::move(storage), kUpsertNotFoundSql, std::move(code), fetched_ms);
  co_return co_await std::move(write);
}

asio::awaitable<Result<void, StorageError>> store_error_transaction(storage::Storage storage,
                                                                    std::string code,
                                                                    int64_t fetched_ms) {
  auto write =
      verdict_transaction(std::move(storage), kUpsertErrorSql, std::move(code), fetched_ms);
  co_return co_await std::move(write);
}

}  // namespace corvale::dlsite
