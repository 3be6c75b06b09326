/*
 * Moves settings between JSON values and rows of app_setting. A write checks the key, then renders
 * and measures the value, and hands the finished text to a closure that the catalogue write may
 * run more than once. A read runs read_settings on a lease and parses each row's text back into a
 * value.
 */
#include "catalog_ext/settings.h"

#include <cstdint>
#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::catalog_ext::settings {

using storage::StorageError;

namespace {

// ON CONFLICT(key) needs a unique index or primary key on app_setting.key; without one SQLite
// refuses to prepare the statement.
constexpr char kUpsertSql[] =
    "INSERT INTO app_setting(key,value_json,updated_ms) VALUES(?1,?2,?3) ON CONFLICT(key) DO "
    "UPDATE SET value_json=excluded.value_json,updated_ms=excluded.updated_ms";
// The limit repeats kListLimit as a literal, so the two change together.
constexpr char kListSql[] = "SELECT key,value_json FROM app_setting ORDER BY key LIMIT 500";

// Plain ranges keep the answer independent of the locale, and a byte of 0x80 or above fails
// whether char is signed or not.
bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

}  // namespace

bool is_valid_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  for (char c : key)
    if (!is_key_char(c)) return false;
  return true;
}

// Sorted members make equal objects render to the same text. The limit counts the bytes of that
// rendered text: 16384 pass, 16385 are refused.
Result<std::string, StorageError> compact_value(const json::Value& value) {
  std::string text = json::to_json(value, {.sort_keys = true});
  if (text.size() > kMaxValueBytes) return Err{storage::Refusal{kInvalidSetting}};
  return text;
}

Result<void, StorageError> upsert_setting(sqlite3* db, std::string_view key,
                                          std::string_view value_json, int64_t now_ms) {
  auto st = TRY(storage::Statement::prepare(db, kUpsertSql));
  st.bind(1, key).bind(2, value_json).bind(3, now_ms);
  return st.run();
}

Result<SettingsMap, StorageError> read_settings(sqlite3* db) {
  auto st = TRY(storage::Statement::prepare(db, kListSql));
  SettingsMap out;
  while (TRY(st.step())) {
    std::string key = TRY(st.text(0));
    const std::string text = TRY(st.text(1));
    auto parsed = json::parse(text);
    // One unreadable row becomes null instead of failing the whole read, so a caller cannot tell
    // it from a stored null.
    out.insert_or_assign(std::move(key), parsed ? std::move(parsed).value() : json::Value());
  }
  return out;
}

asio::awaitable<Result<void, StorageError>> store_setting(storage::Storage storage,
                                                          std::shared_ptr<const Clock> clock,
                                                          std::string key, json::Value value) {
  if (!is_valid_key(key)) co_return Err{storage::Refusal{kInvalidSetting}};
  auto text = compact_value(value);
  if (!text) co_return Err{std::move(text).error()};
  // Each call is built as a named local before it is awaited: g++ 12
  // mishandles non-trivial temporaries inside a co_await expression.
  auto write = [key = std::move(key), text = std::move(text).value(),
                clock = std::move(clock)](sqlite3* db) -> Result<void, StorageError> {
    // The clock is read inside the body, so a repeated attempt carries the time of its own run;
    // key and text are only read here and stay intact for it.
    return upsert_setting(db, key, text, stamp_ms(*clock));
  };
  auto call = storage::catalogue_write_again(std::move(storage), std::move(write));
  co_return co_await std::move(call);
}

asio::awaitable<Result<SettingsMap, StorageError>> get_settings(storage::Storage storage) {
  auto call = storage::read_on_lease(
      std::move(storage), "corvale::catalog_ext::settings::get_settings", &read_settings);
  co_return co_await std::move(call);
}

}  // namespace corvale::catalog_ext::settings
