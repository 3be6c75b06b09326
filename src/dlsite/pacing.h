// Request pacing and blocking: at most one store request every 2 s, and
// none for a day after the store refused. The state lives in four
// app_setting rows, read and changed only inside write transactions, so
// it holds across restarts and two slots are never granted within 2 s.
//
//   auto ask = reserve_request_slot(storage, service.now_ms());
//   Result<RequestSlot, StorageError> slot = co_await std::move(ask);
//   // Go: send now (recorded); Wait / Blocked: ask again at until_ms
//
// Rules:
//   - a stored value that is missing, does not parse or is no JSON number
//     reads as 0; a number is cut toward zero and held at the 64-bit limits;
//   - a running block (blocked_until_ms > now) answers Blocked, naming at
//     most one day ahead; a block ending at now is over;
//   - spacing counts from the earlier of the stored slot and now, so a clock
//     set back waits 2 s from now until it passes the stored slot by 2 s;
//   - a granted slot counts the requests of its UTC day (recorded only);
//   - a refusal blocks for one day from now, replacing any stored block.
#pragma once  // Map: docs/architecture.md#dlsite

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "json/value.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::dlsite {

inline constexpr std::string_view kLastRequestKey = "dlsite.last_request_ms";
inline constexpr std::string_view kDayKey = "dlsite.day";
inline constexpr std::string_view kDayCountKey = "dlsite.day_count";
inline constexpr std::string_view kBlockedUntilKey = "dlsite.blocked_until_ms";

inline constexpr int64_t kRequestSpacingMs = 2'000;
inline constexpr int64_t kBlockLengthMs = 86'400'000;
inline constexpr int64_t kLongestBlockedWaitMs = 86'400'000;
inline constexpr int64_t kDayLengthMs = 86'400'000;

struct RateState {
  int64_t last_request_ms = 0;
  int64_t day = 0;
  int64_t day_count = 0;
  int64_t blocked_until_ms = 0;
  friend bool operator==(const RateState&, const RateState&) = default;
};

struct SlotGo {
  friend bool operator==(const SlotGo&, const SlotGo&) = default;
};
struct SlotWait {
  int64_t until_ms = 0;
  friend bool operator==(const SlotWait&, const SlotWait&) = default;
};
struct SlotBlocked {
  int64_t until_ms = 0;
  friend bool operator==(const SlotBlocked&, const SlotBlocked&) = default;
};
using RequestSlot = std::variant<SlotGo, SlotWait, SlotBlocked>;

// The setting as an integer by the reading rule above; only a failing
// statement is an error.
Result<int64_t, storage::StorageError> read_int_setting(sqlite3* db, std::string_view key);
// Writes the value's compact JSON text, stamped with the system time.
Result<void, storage::StorageError> upsert_setting(sqlite3* db, std::string_view key,
                                                   const json::Value& value);

Result<RateState, storage::StorageError> load_rate_state(sqlite3* db);
Result<void, storage::StorageError> save_rate_state(sqlite3* db, const RateState& state);

// The bodies of the two transactions below, on the write connection.
Result<RequestSlot, storage::StorageError> reserve_slot_in(sqlite3* db, int64_t now_ms);
Result<int64_t, storage::StorageError> record_refusal_in(sqlite3* db, std::string_view code,
                                                         int64_t now_ms, bool record_error);

// One write transaction each (50 ms). A refusal answers the new end of the
// block, now_ms + one day; with `record_error` the code also gets its
// 'error' row and leaves the queue, else it stays at the head.
asio::awaitable<Result<RequestSlot, storage::StorageError>> reserve_request_slot(
    storage::Storage storage, int64_t now_ms);
asio::awaitable<Result<int64_t, storage::StorageError>> record_store_refusal(
    storage::Storage storage, std::string code, int64_t now_ms, bool record_error);

// What the fetch loop reads once when it starts: the queue length and the
// pacing state, on a read lease labelled "corvale::dlsite::Service::run".
struct FetchState {
  uint64_t queue_len = 0;
  RateState rate;
  friend bool operator==(const FetchState&, const FetchState&) = default;
};
asio::awaitable<Result<FetchState, storage::StorageError>> read_fetch_state(
    storage::Storage storage);

}  // namespace corvale::dlsite
