/*
 * Puts facts already held in the catalogue onto whichever work carries their code now. One SQL
 * expression for the carrier serves both the relink of the two tables and the pick of codes to
 * heal, while the apply of a single code looks the carrier up, corrects the row, checks its state,
 * loads it and hands the facts on. The heal pass chains these as separate transactions, so codes
 * already applied stay applied when a later one fails.
 */
#include "dlsite/store_heal.h"

#include <chrono>
#include <utility>

#include "catalog/store_code_sql.h"
#include "dlsite/service.h"
#include "dlsite/store_facts.h"
#include "dlsite/store_outcomes.h"
#include "json/value.h"
#include "records/store_records.h"
#include "storage/awaited.h"
#include "storage/query_helpers.h"
#include "storage/statement.h"
#include "storage/tag_generation.h"

namespace corvale::dlsite {

using storage::Statement;
using storage::StorageError;

namespace {

constexpr std::chrono::milliseconds kApplyStoredBudget{500};

// Each '@' becomes the alias: with "d", "w.rj_code=@.code" turns into "w.rj_code=d.code". The
// alias enters the SQL as it stands, so it must be a table name or alias from the code, never
// data.
std::string replace_alias(std::string_view pattern, std::string_view alias) {
  std::string out;
  for (char c : pattern) {
    if (c == '@')
      out += alias;
    else
      out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> stored_text_list(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return {};
  const json::Value::Array* items = value->as_array();
  if (items == nullptr) return {};
  std::vector<std::string> out;
  out.reserve(items->size());
  for (const json::Value& item : *items) {
    const std::string* s = item.as_string();
    // One element that is not a text voids the whole list: ["a",1] gives an empty list, not "a"
    // alone.
    if (s == nullptr) return {};
    out.push_back(*s);
  }
  return out;
}

std::string store_carrier_sql(std::string_view alias) {
  // The code must be qualified by the outer alias. Inside the second subquery a bare "code" would
  // mean p.code itself, and the condition would hold for every row with a code.
  return replace_alias(
      "coalesce((SELECT w.id FROM work w WHERE w.rj_code=@.code),"
      "(SELECT p.work_id FROM work_product_code p WHERE p.code=@.code))",
      alias);
}

Result<void, StorageError> relink_store_rows(sqlite3* db) {
  for (std::string_view table : {"dlsite_work", "dlsite_queue"}) {
    const std::string carrier = store_carrier_sql(table);
    // IS NOT compares NULL like a value. A row with work_id 7 whose carrier is gone is set to
    // NULL, and a row with NULL that gained a carrier is filled; with <> both comparisons would be
    // NULL and the rows would be passed over.
    auto st = TRY(Statement::cached(db, "UPDATE " + std::string(table) + " SET work_id=" + carrier +
                                            " WHERE work_id IS NOT " + carrier));
    TRY(st->run());
  }
  return {};
}

asio::awaitable<Result<void, StorageError>> relink_transaction(storage::Storage storage) {
  auto write = storage::catalogue_write_again(std::move(storage),
                                              [](sqlite3* db) -> Result<bool, StorageError> {
                                                TRY(relink_store_rows(db));
                                                return true;
                                              });
  auto done = co_await std::move(write);
  if (!done) co_return Err{std::move(done).error()};
  co_return Result<void, StorageError>{};
}

Result<std::optional<StoredProduct>, StorageError> load_stored_product(sqlite3* db,
                                                                      std::string_view code) {
  auto st = TRY(Statement::cached(
      db,
      "SELECT work_id,title,title_kana,circle_name,circle_id,release_date,work_type,"
      "work_type_label,age_category,creators_json,genres_json,translations_json FROM dlsite_work "
      "WHERE code=?1"));
  st->bind(1, code);
  if (!TRY(st->step())) return std::optional<StoredProduct>{};
  StoredProduct out;
  // Column numbers count from 0 in the order of the SELECT list, so a column added in the middle
  // shifts every read after it.
  out.work_id = TRY(st->optional_integer(0));
  DlsiteProduct& p = out.product;
  p.code = std::string(code);
  p.title = TRY(st->optional_text(1));
  p.title_kana = TRY(st->optional_text(2));
  p.circle_name = TRY(st->optional_text(3));
  p.circle_id = TRY(st->optional_text(4));
  p.release_date = TRY(st->optional_text(5));
  p.work_type = TRY(st->optional_text(6));
  p.work_type_label = TRY(st->optional_text(7));
  p.age_category = TRY(st->optional_integer(8));
  const std::string creators = TRY(st->text(9));
  const std::string genres = TRY(st->text(10));
  const std::string translations = TRY(st->text(11));
  if (auto parsed = records::parse_creators(creators)) p.creators = std::move(parsed).value();
  p.genres = stored_text_list(genres);
  p.translations = stored_text_list(translations);
  return std::optional<StoredProduct>{std::move(out)};
}

namespace {

Result<StoreApply, StorageError> apply_stored(sqlite3* db, std::string_view code, bool genres_on,
                                              const Clock& clock) {
  // The row is corrected before it is loaded, because the work the facts go to is read back from
  // the row. Without a carrier its work_id becomes NULL and the function ends at the check after
  // the load, with nothing applied.
  const std::optional<int64_t> carrier = TRY(work_of_store_code(db, code));
  {
    auto relink = TRY(
        Statement::cached(db, "UPDATE dlsite_work SET work_id=?2 WHERE code=?1 AND work_id IS NOT ?2"));
    relink->bind(1, code).bind(2, carrier);
    TRY(relink->run());
  }
  {
    // This check follows the relink on purpose of order: a row in another state still gets its
    // right work_id, yet the answer is an empty StoreApply, so the relink is not reported as a
    // change.
    auto state =
        TRY(Statement::cached(db, "SELECT state IN ('ok','not_found') FROM dlsite_work WHERE code=?1"));
    state->bind(1, code);
    if (!TRY(state->step())) return StoreApply{};
    if (TRY(state->integer(0)) == 0) return StoreApply{};
  }
  std::optional<StoredProduct> stored = TRY(load_stored_product(db, code));
  if (!stored || !stored->work_id) return StoreApply{};
  return apply_store_facts(db, *stored->work_id, stored->product, genres_on, clock);
}

}  // namespace

Result<bool, StorageError> apply_stored_product(sqlite3* db, std::string_view code, bool genres_on,
                                                const Clock& clock) {
  const StoreApply applied = TRY(apply_stored(db, code, genres_on, clock));
  return applied.changed;
}

asio::awaitable<Result<bool, StorageError>> apply_stored_transaction(
    storage::Storage storage, std::string code, std::shared_ptr<const Clock> clock) {
  // The closure owns the code and a share of the clock, so neither depends on the caller while the
  // write is awaited.
  auto closure = [code = std::move(code),
                  clock = std::move(clock)](sqlite3* db) -> Result<StoreApply, StorageError> {
    const bool genres_on = storage::read_bool_setting(db, kGenresSetting, false);
    // Uses the inner form instead of apply_stored_product, because tags_created is needed once the
    // write is done.
    return apply_stored(db, code, genres_on, *clock);
  };
  auto write =
      storage::catalogue_write_again(std::move(storage), std::move(closure), kApplyStoredBudget);
  auto applied = co_await std::move(write);
  if (!applied) co_return Err{std::move(applied).error()};
  if (applied->tags_created) storage::raise_tag_generation();
  co_return applied->changed;
}

namespace store {

Result<std::vector<std::string>, StorageError> to_heal(sqlite3* db) {
  // The carrier is computed afresh in the join, not taken from d.work_id, and a code without a
  // carrier drops out. A row with creators '[]', no circle name and genres '[]' has nothing to
  // apply and is left out too. The parentheses around the shared condition keep its own operators
  // from mixing with the OR before it.
  const std::string sql =
      "SELECT d.code FROM dlsite_work d JOIN work w ON w.id=" + store_carrier_sql("d") +
      " WHERE d.state IN ('ok','not_found') AND (d.creators_json<>'[]' OR d.circle_name IS NOT "
      "NULL OR d.genres_json<>'[]') AND (NOT EXISTS(SELECT 1 FROM work_evidence e WHERE "
      "e.work_id=w.id AND e.source='dlsite') OR (" +
      catalog::metadata_missing_sql("w") + ")) ORDER BY d.code LIMIT " +
      std::to_string(kHealLimit);
  auto st = TRY(Statement::cached(db, sql));
  return storage::collect_rows(st->get(), storage::next_text_row);
}

}  // namespace store

asio::awaitable<void> Service::heal() {
  // Members are used after each wait, so the coroutine holds the service alive until it ends. A
  // shared_ptr must already own the service when the body starts.
  std::shared_ptr<Service> self = shared_from_this();
  // A wake-up of its own: the fetch loop's never ends this wait.
  Wake never;
  auto sleep = timer_->wait(kHealDelay, never);
  co_await std::move(sleep);

  // The result can be dropped: the pick works out carriers by itself, and each apply corrects its
  // own row again.
  auto relink = relink_transaction(storage_);
  co_await std::move(relink);

  auto pick = storage::read_on_lease(storage_, "corvale::dlsite::store::to_heal",
                                     [](sqlite3* db) { return store::to_heal(db); });
  auto picked = co_await std::move(pick);
  if (!picked) co_return;

  bool changed = false;
  // The codes are moved out of the list, which is not read again after the loop.
  for (std::string& code : *picked) {
    auto write = apply_stored_transaction(storage_, std::move(code), clock_);
    auto applied = co_await std::move(write);
    if (applied.ok() && *applied) changed = true;
  }
  if (changed) emit(LibraryChanged{});
}

}  // namespace corvale::dlsite
