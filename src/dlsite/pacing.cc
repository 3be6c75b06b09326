/*
 * Decides when the next store request may go out and remembers refusals. The state is four
 * integers kept as JSON text in app_setting, so spacing and blocks outlast a restart.
 * reserve_slot_in and record_refusal_in each load it, change it and save it within a single
 * catalogue write; the block set by the second is the first thing the next reservation checks.
 * Stored text that is no number reads as 0, which means no block and no earlier request.
 */
#include "dlsite/pacing.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "base/clock.h"
#include "catalog_ext/settings.h"
#include "dlsite/fetch_queue.h"
#include "dlsite/store_outcomes.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::dlsite {

using storage::Statement;
using storage::StorageError;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A number cut toward zero and held at the 64-bit limits. 2^63 is the
// first double past the largest integer.
int64_t held_integer(double d) {
  // Converting NaN or a double outside the 64-bit range to an integer is undefined in C++, so
  // these cases are settled before the cast.
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return kMax;
  if (d <= -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(std::trunc(d));
}

// JSON's four white-space bytes (no \f or \v, unlike is_ascii_space).
bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `text` is one JSON number (surrounding JSON white space allowed).
bool json_number_text(std::string_view text, std::string& bare) {
  while (!text.empty() && is_json_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_json_blank(text.back())) text.remove_suffix(1);
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // JSON allows no digit after a leading zero: for "01" only the 0 is taken, and the 1 left over
  // fails the length check at the end.
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  if (i != text.size()) return false;
  bare.assign(text);
  return true;
}

// The stored JSON text read as an integer; anything but a number is 0.
int64_t integer_of_json(std::string_view text) {
  auto parsed = json::parse(text);
  if (parsed.ok()) {
    const json::Value& v = *parsed;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    // The order matters: signed first, so the unsigned read is reached only by values too large
    // for it, and doubles last. 1e3 gives 1000, 2.9 gives 2 and 9223372036854775808 gives kMax.
    if (v.get_i64(i)) return i;
    if (v.get_u64(u)) return kMax;  // beyond the signed range
    if (v.is_number() && v.get_f64(d)) return held_integer(d);
    return 0;
  }
  // A number the reader does not hold (too many digits, an exponent past
  // the double range) is still a number: it is held at the nearest limit.
  std::string bare;
  // strtod alone would also take "inf", hexadecimal or a number followed by other text, so the
  // JSON grammar is checked first. "1e999" passes, becomes infinity and is held at kMax.
  if (!json_number_text(text, bare)) return 0;
  return held_integer(std::strtod(bare.c_str(), nullptr));
}

int64_t saturating_add(int64_t a, int64_t b) {
  // Compared by subtraction, because a + b would already have overflowed. Only the upper end is
  // held, so b should not be negative.
  if (b > 0 && a > kMax - b) return kMax;
  return a + b;
}

// Rounded down, also for times before 1970.
int64_t day_number(int64_t ms) {
  int64_t d = ms / kDayLengthMs;
  // Division cuts toward zero, which would put -1 ms into day 0; the negative remainder moves it
  // to day -1.
  if (ms % kDayLengthMs < 0) --d;
  return d;
}

}  // namespace

Result<int64_t, StorageError> read_int_setting(sqlite3* db, std::string_view key) {
  auto st = TRY(Statement::cached(db, "SELECT value_json FROM app_setting WHERE key=?1"));
  st->bind(1, key);
  // A missing row and a value that is not text both read as 0, so a new catalogue needs no
  // prepared settings.
  if (!TRY(st->step())) return int64_t{0};
  if (st->column_type(0) != SQLITE_TEXT) return int64_t{0};
  return integer_of_json(st->column_text(0));
}

Result<void, StorageError> upsert_setting(sqlite3* db, std::string_view key,
                                          const json::Value& value) {
  const std::string text = json::to_json(value);
  // The row's own stamp comes from the system clock; the times inside the value come from the
  // caller's now_ms.
  return catalog_ext::settings::upsert_setting(db, key, text, stamp_ms(*system_clock()));
}

Result<RateState, StorageError> load_rate_state(sqlite3* db) {
  RateState state;
  state.last_request_ms = TRY(read_int_setting(db, kLastRequestKey));
  state.day = TRY(read_int_setting(db, kDayKey));
  state.day_count = TRY(read_int_setting(db, kDayCountKey));
  state.blocked_until_ms = TRY(read_int_setting(db, kBlockedUntilKey));
  return state;
}

// Four separate writes: a failure in the third leaves two done, so the caller must hold a
// transaction that can take them back.
Result<void, StorageError> save_rate_state(sqlite3* db, const RateState& state) {
  TRY(upsert_setting(db, kLastRequestKey, json::Value(state.last_request_ms)));
  TRY(upsert_setting(db, kDayKey, json::Value(state.day)));
  TRY(upsert_setting(db, kDayCountKey, json::Value(state.day_count)));
  return upsert_setting(db, kBlockedUntilKey, json::Value(state.blocked_until_ms));
}

Result<RequestSlot, StorageError> reserve_slot_in(sqlite3* db, int64_t now_ms) {
  RateState state = TRY(load_rate_state(db));
  // A block that ends exactly at now_ms is over. A long one is answered in pieces of at most
  // kLongestBlockedWaitMs, after which the caller asks again.
  if (state.blocked_until_ms > now_ms)
    return RequestSlot{SlotBlocked{
        std::min(saturating_add(now_ms, kLongestBlockedWaitMs), state.blocked_until_ms)}};
  const int64_t next = saturating_add(std::min(state.last_request_ms, now_ms), kRequestSpacingMs);
  // A next time equal to now_ms is already free. The wait and blocked answers save nothing, so
  // asking repeatedly uses up no slot.
  if (next > now_ms) return RequestSlot{SlotWait{next}};
  const int64_t day = day_number(now_ms);
  // day_count counts granted slots, not answers. The first slot of another day, earlier or later,
  // starts it at 1 because this request is included.
  if (day == state.day) {
    state.day_count = saturating_add(state.day_count, 1);
  } else {
    state.day = day;
    state.day_count = 1;
  }
  state.last_request_ms = now_ms;
  // Saved before the go is given: when the save fails, the caller gets the error and sends no
  // request.
  TRY(save_rate_state(db, state));
  return RequestSlot{SlotGo{}};
}

Result<int64_t, StorageError> record_refusal_in(sqlite3* db, std::string_view code, int64_t now_ms,
                                                bool record_error) {
  RateState state = TRY(load_rate_state(db));
  // Counted from now_ms and put in place of the former end; the last request and the day's count
  // are written back unchanged.
  state.blocked_until_ms = saturating_add(now_ms, kBlockLengthMs);
  TRY(save_rate_state(db, state));
  // Shares the write with the block, so the code's error is not recorded without it. With
  // record_error false the code's stored answer is left alone.
  if (record_error) TRY(store_product_error(db, code, now_ms));
  return state.blocked_until_ms;
}

asio::awaitable<Result<RequestSlot, StorageError>> reserve_request_slot(storage::Storage storage,
                                                                        int64_t now_ms) {
  auto write = storage::catalogue_write(
      std::move(storage), [now_ms](sqlite3* db) { return reserve_slot_in(db, now_ms); });
  co_return co_await std::move(write);
}

asio::awaitable<Result<int64_t, StorageError>> record_store_refusal(storage::Storage storage,
                                                                    std::string code,
                                                                    int64_t now_ms,
                                                                    bool record_error) {
  auto write = storage::catalogue_write_again(
      std::move(storage), [code = std::move(code), now_ms, record_error](sqlite3* db) {
        return record_refusal_in(db, code, now_ms, record_error);
      });
  co_return co_await std::move(write);
}

asio::awaitable<Result<FetchState, StorageError>> read_fetch_state(storage::Storage storage) {
  auto read = storage::read_on_lease(std::move(storage), "corvale::dlsite::Service::run",
                                     [](sqlite3* db) -> Result<FetchState, StorageError> {
                                       FetchState state;
                                       // The length and the rate state are read on the same lease,
                                       // and the first failing read discards both.
                                       state.queue_len = TRY(read_queue_len(db));
                                       state.rate = TRY(load_rate_state(db));
                                       return state;
                                     });
  co_return co_await std::move(read);
}

}  // namespace corvale::dlsite
