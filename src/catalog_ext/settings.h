// The settings store: the program's small settings in the catalogue table
// app_setting, one row per key with its value as compact JSON text.
//
// The store knows no key of its own: every key that passes the key rule is
// stored, and callers decide which keys they accept. A missing row means
// "not set": nothing here writes defaults or deletes a row.
//
//   auto stored = co_await settings::store_setting(storage, clock, "autotag.on_scan", false);
//   if (!stored) ... stored.error() is coded "INVALID_SETTING" or a catalogue failure
//   auto all = co_await settings::get_settings(storage);   // key -> value, byte order
//
// Rules:
//   key   1 to 64 bytes, each one of A-Z a-z 0-9 "." "-" "_" (so only ASCII,
//         case-sensitive; dots carry no structure here);
//   value any JSON value, stored as its compact text (object members in
//         ascending byte order of their names) of at most 16384 bytes.
// Both are checked before any catalogue work: a refused setting never waits
// for the writer and writes nothing.
#pragma once  // Map: docs/architecture.md#catalog_ext

#include <asio/awaitable.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "json/value.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::catalog_ext::settings {

inline constexpr std::string_view kInvalidSetting = "INVALID_SETTING";
inline constexpr size_t kMaxKeyBytes = 64;
inline constexpr size_t kMaxValueBytes = 16384;
// get_settings reads at most this many rows, the smallest keys.
inline constexpr int kListLimit = 500;

// Key to value, ordered by the key's bytes.
using SettingsMap = std::map<std::string, json::Value>;

// Whether `key` passes the key rule.
bool is_valid_key(std::string_view key);

// The compact JSON text `value` is stored as, or the coded error
// "INVALID_SETTING" when it is longer than kMaxValueBytes.
Result<std::string, storage::StorageError> compact_value(const json::Value& value);

// The write body: inserts the row, or replaces value_json and updated_ms of
// the existing one (storing the same value again still moves updated_ms).
// `value_json` must be valid JSON text; nothing is checked here.
Result<void, storage::StorageError> upsert_setting(sqlite3* db, std::string_view key,
                                                   std::string_view value_json, int64_t now_ms);

// Every stored setting, at most kListLimit rows by key. A stored text that
// does not parse as one JSON value reads as null.
Result<SettingsMap, storage::StorageError> read_settings(sqlite3* db);

// Checks the key, then the value ("INVALID_SETTING"), then writes them in
// one write transaction (50 ms budget, made again while it runs past it:
// catalogue_write_again) with updated_ms = `clock` at the time of the write
// (0 before 1970). Errors of the write come back unchanged ("storage has
// shut down", the last budget overrun, SQLite's).
asio::awaitable<Result<void, storage::StorageError>> store_setting(
    storage::Storage storage, std::shared_ptr<const Clock> clock, std::string key,
    json::Value value);

// read_settings on a read lease labelled
// "corvale::catalog_ext::settings::get_settings".
asio::awaitable<Result<SettingsMap, storage::StorageError>> get_settings(storage::Storage storage);

}  // namespace corvale::catalog_ext::settings
