/*
 * Drives the request pacing code against a catalogue database and checks both the answer and the
 * stored rows. Each test seeds the rate state, asks for a slot or records a refusal at a time it
 * passes in, then reads the state back. Time is a plain argument, so hours and midnights are
 * crossed without sleeping. The rules pinned down are a 2,000 ms spacing, a block reported at most
 * a day ahead, a count per day number, and one winner among simultaneous callers.
 */
#include "dlsite/pacing.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "facts_fixture.h"
#include "support/await_task.h"

namespace corvale::dlsite {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::storage_error_text;
using testing::FactsCatalogue;
using testing::sql_text;
using Lines = std::vector<std::string>;

constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kDay = 86'400'000;

// Flattens the variant to text so that answers compare with EXPECT_EQ and print readably on
// failure. The last line assumes SlotBlocked is what remains; std::get would throw for any further
// alternative.
std::string slot_text(const RequestSlot& slot) {
  if (std::holds_alternative<SlotGo>(slot)) return "Go";
  if (const auto* w = std::get_if<SlotWait>(&slot)) return "Wait(" + std::to_string(w->until_ms) + ")";
  return "Blocked(" + std::to_string(std::get<SlotBlocked>(slot).until_ms) + ")";
}
std::string go() { return "Go"; }
std::string wait(int64_t t) { return "Wait(" + std::to_string(t) + ")"; }
std::string blocked(int64_t t) { return "Blocked(" + std::to_string(t) + ")"; }

class Pacing : public FactsCatalogue {
 protected:
  std::string reserve(int64_t now_ms) {
    auto r = await_on_runtime(reserve_request_slot(storage(), now_ms));
    EXPECT_TRUE(r.ok()) << storage_error_text(r.error());
    // gtest's ASSERT macros need a void function, so the value-returning helpers use EXPECT and
    // hand back something no expected answer equals.
    return r.ok() ? slot_text(*r) : "error";
  }
  RateState rate() {
    auto r = write([](sqlite3* db) { return load_rate_state(db); });
    EXPECT_TRUE(r.ok()) << storage_error_text(r.error());
    return r.ok() ? *r : RateState{-1, -1, -1, -1};
  }
  void set_rate(const RateState& state) {
    // The return type is spelled out because `return true` alone would make the lambda return a
    // plain bool instead of a Result.
    auto r = write([&](sqlite3* db) -> Result<bool, storage::StorageError> {
      TRY(save_rate_state(db, state));
      return true;
    });
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(r.ok()) << storage_error_text(r.error());
  }
  // Stores the JSON text as given, bypassing save_rate_state, so tests can plant strings, nulls
  // and oversized numbers. On an existing key only value_json is replaced; updated_ms keeps its
  // old value.
  void set_raw(std::string_view key, const std::string& json_text) {
    exec("INSERT INTO app_setting(key,value_json,updated_ms) VALUES(" + sql_text(std::string(key)) +
         "," + sql_text(json_text) +
         ",1) ON CONFLICT(key) DO UPDATE SET value_json=excluded.value_json");
  }
  Lines rate_rows() {
    return lines("SELECT key,value_json FROM app_setting WHERE key LIKE 'dlsite.%' ORDER BY key");
  }
  void queue_code(const std::string& code) {
    exec("INSERT INTO dlsite_queue(code,work_id,queued_ms) VALUES(" + sql_text(code) + ",NULL,1)");
  }
};

TEST_F(Pacing, FirstSlotOfAFreshCatalogueGoesAndWritesFourRows) {
  EXPECT_EQ(rate(), RateState{});
  EXPECT_EQ(reserve(kNow), go());
  // Missing rows read as zeros, so the spacing runs from 0 and has long passed at kNow. The day is
  // the whole number of days in the time: 1,700,000,000,000 / 86,400,000 gives 19675.
  EXPECT_EQ(rate_rows(), (Lines{"dlsite.blocked_until_ms|0", "dlsite.day|" + std::to_string(kNow / kDay),
                                "dlsite.day_count|1",
                                "dlsite.last_request_ms|" + std::to_string(kNow)}));
  // The rows are stamped with the system time, never 0.
  EXPECT_EQ(query_int("SELECT count(*) FROM app_setting WHERE key LIKE 'dlsite.%' AND "
                      "updated_ms>1600000000000"),
            4);
}

// The wait ends at min(stored slot, now) + 2,000. With the clock an hour behind the stored slot
// the answer is therefore two seconds from now, not an hour and two seconds.
TEST_F(Pacing, SpacingCountsFromTheEarlierOfStoredSlotAndNow) {
  struct Case {
    const char* name;
    int64_t now;
    std::string answer;
  };
  const int64_t last = kNow;
  const std::vector<Case> cases = {
      {"right after", last, wait(last + 2'000)},
      {"1,999 ms after", last + 1'999, wait(last + 2'000)},
      {"2,000 ms after", last + 2'000, go()},
      {"much later", last + 3'600'000, go()},
      {"clock set back an hour", last - 3'600'000, wait(last - 3'600'000 + 2'000)},
      {"clock set back a second", last - 1'000, wait(last - 1'000 + 2'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A granted slot rewrites the state, so each case has to seed it again.
    set_rate(RateState{last, last / kDay, 4, 0});
    EXPECT_EQ(reserve(c.now), c.answer);
    const bool granted = c.answer == go();
    // Only a Go moves the stored slot. If a Wait moved it too, a caller that kept asking would
    // push its own turn back.
    EXPECT_EQ(rate().last_request_ms, granted ? c.now : last);
  }
}

TEST_F(Pacing, ClockSetBackWaitsUntilItPassesTheStoredSlot) {
  const int64_t last = kNow;
  set_rate(RateState{last, last / kDay, 1, 0});
  // Asking again at each named time walks up to the stored slot in steps
  // of at most 2 s, then waits out the spacing from it.
  int64_t t = last - 3'600'000;
  int asks = 0;
  for (;;) {
    const std::string answer = reserve(t);
    if (answer == go()) break;
    const int64_t until = std::min(t, last) + 2'000;
    ASSERT_EQ(answer, wait(until)) << t;
    ASSERT_LE(until - t, 2'000);
    t = until;
    // Bounds the loop should the answers stop advancing. From an hour back, 1,800 waits of 2 s
    // reach the stored slot and one more covers the spacing, so 1,801 asks are expected.
    ASSERT_LT(++asks, 2'000);
  }
  EXPECT_EQ(t, last + 2'000);
  EXPECT_EQ(rate().last_request_ms, last + 2'000);
}

TEST_F(Pacing, BlockAnswersAtMostOneDayAheadAndIsNeverCleared) {
  struct Case {
    const char* name;
    int64_t blocked_until;
    std::string answer;
  };
  // Ten seconds back satisfies the spacing, leaving the block alone to decide the answer.
  const int64_t last = kNow - 10'000;
  const std::vector<Case> cases = {
      {"ending now", kNow, go()},
      {"ended", kNow - 1, go()},
      {"one second ahead", kNow + 1'000, blocked(kNow + 1'000)},
      {"three days ahead", kNow + 3 * kDay, blocked(kNow + kDay)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_rate(RateState{last, last / kDay, 2, c.blocked_until});
    EXPECT_EQ(reserve(kNow), c.answer);
    EXPECT_EQ(rate().blocked_until_ms, c.blocked_until);
  }
}

TEST_F(Pacing, DayCountStartsAgainOnEachNewDayNumber) {
  struct Case {
    const char* name;
    RateState before;
    int64_t now;
    int64_t day, day_count;
  };
  // kNow falls on day 19675, so this is the first millisecond of day 19676. Slots stored 10 s
  // earlier meet the spacing in every case, even at midnight - 1.
  const int64_t midnight = (kNow / kDay + 1) * kDay;
  const std::vector<Case> cases = {
      {"same day", {midnight - 10'000, midnight / kDay - 1, 7, 0}, midnight - 1, midnight / kDay - 1, 8},
      {"first after midnight", {midnight - 10'000, midnight / kDay - 1, 7, 0}, midnight,
       midnight / kDay, 1},
      // A clock set back into an earlier day waits out the spacing first;
      // the slot it then gets still lies before the stored day.
      {"earlier day than stored", {midnight - 10'000, midnight / kDay, 7, 0}, midnight - 1,
       midnight / kDay - 1, 1},
      {"count held at the limit",
       {midnight - 10'000, midnight / kDay - 1, std::numeric_limits<int64_t>::max(), 0},
       midnight - 1, midnight / kDay - 1, std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_rate(c.before);
    ASSERT_EQ(reserve(c.now), go());
    EXPECT_EQ(rate(), (RateState{c.now, c.day, c.day_count, 0}));
  }
}

TEST_F(Pacing, RefusalBlocksForADayAndRecordsTheErrorOnlyWhenAsked) {
  struct Case {
    bool record_error;
    Lines queue, work;
  };
  const std::vector<Case> cases = {
      {false, {"RJ01", "RJ02"}, {}},
      {true, {"RJ02"}, {"RJ01|error|" + std::to_string(kNow)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record_error);
    exec("DELETE FROM dlsite_queue; DELETE FROM dlsite_work");
    queue_code("RJ01");
    queue_code("RJ02");
    // A block stored further ahead is replaced as well.
    set_rate(RateState{kNow - 5'000, kNow / kDay, 3, kNow + 5 * kDay});
    auto r = await_on_runtime(record_store_refusal(storage(), "RJ01", kNow, c.record_error));
    ASSERT_TRUE(r.ok()) << storage_error_text(r.error());
    EXPECT_EQ(*r, kNow + kDay);
    // Only the block changes: a refusal uses up no slot and leaves the day count at 3.
    EXPECT_EQ(rate(), (RateState{kNow - 5'000, kNow / kDay, 3, kNow + kDay}));
    EXPECT_EQ(lines("SELECT code FROM dlsite_queue ORDER BY rowid"), c.queue);
    EXPECT_EQ(lines("SELECT code,state,fetched_ms FROM dlsite_work"), c.work);
    // The stored slot is 7 s old here, so the spacing is met and the block alone refuses.
    EXPECT_EQ(reserve(kNow + 2'000), blocked(kNow + kDay));
  }
}

TEST_F(Pacing, FailedRefusalStoresNoBlockAndKeepsTheCode) {
  queue_code("RJ01");
  // Makes the error row fail to insert, which must undo the whole refusal: no block is stored and
  // RJ01 stays queued.
  exec("CREATE TRIGGER refuse_error BEFORE INSERT ON dlsite_work BEGIN SELECT "
       "RAISE(ABORT,'refused by test'); END");
  auto r = await_on_runtime(record_store_refusal(storage(), "RJ01", kNow, true));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(rate(), RateState{});
  EXPECT_EQ(rate_rows(), Lines{});
  EXPECT_EQ(lines("SELECT code FROM dlsite_queue"), Lines{"RJ01"});
}

// Fractions are cut toward zero, so -1.9 gives -1. Numbers outside int64 clamp to the nearer end,
// even 1e400, which is too large for a double. JSON that is not a number reads as 0, the same as a
// missing row.
TEST_F(Pacing, IntegerSettingsReadNumbersOnly) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::optional<std::string> stored;  // none: no row
    int64_t value;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 0},
      {"1234", 1234},
      {"-5", -5},
      {"1.9e3", 1900},
      {"1.9", 1},
      {"-1.9", -1},
      {"2.5E-1", 0},
      {"\"1234\"", 0},
      {"null", 0},
      {"true", 0},
      {"[1]", 0},
      {"{\"a\":1}", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"18446744073709551616", kMax},
      {"123456789012345678901234567890", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"1e300", kMax},
      {"-1e300", kMin},
      {"1e400", kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<none>"));
    exec("DELETE FROM app_setting WHERE key='dlsite.last_request_ms'");
    if (c.stored) set_raw(kLastRequestKey, *c.stored);
    auto r = write([](sqlite3* db) { return read_int_setting(db, kLastRequestKey); });
    ASSERT_TRUE(r.ok()) << storage_error_text(r.error());
    EXPECT_EQ(*r, c.value);
  }
}

TEST_F(Pacing, UnreadableStoredSlotCountsAsNoEarlierRequest) {
  for (const std::string stored : {"\"x\"", "null"}) {
    SCOPED_TRACE(stored);
    // The second pass depends on this overwrite: the first Go stored kNow, and asking again at
    // kNow would otherwise give a Wait.
    set_raw(kLastRequestKey, stored);
    set_raw(kBlockedUntilKey, "\"tomorrow\"");
    EXPECT_EQ(reserve(kNow), go());
  }
}

TEST_F(Pacing, FetchStateReadsQueueLengthAndRate) {
  queue_code("RJ01");
  queue_code("RJ02");
  set_rate(RateState{kNow, kNow / kDay, 9, kNow + kDay});
  auto r = await_on_runtime(read_fetch_state(storage()));
  ASSERT_TRUE(r.ok()) << storage_error_text(r.error());
  EXPECT_EQ(*r, (FetchState{2, RateState{kNow, kNow / kDay, 9, kNow + kDay}}));
}

// If reading and saving the state could interleave between callers, several would see the empty
// state and each get a Go. The launch policy forces separate threads; a deferred call would run
// only at get(), one after another.
TEST_F(Pacing, SixteenTasksAtOneInstantGetExactlyOneSlot) {
  constexpr int kTasks = 16;
  std::vector<std::future<std::string>> asks;
  for (int i = 0; i < kTasks; ++i)
    asks.push_back(std::async(std::launch::async, [this] { return reserve(kNow); }));
  int goes = 0, waits = 0;
  for (auto& f : asks) {
    const std::string answer = f.get();
    if (answer == go()) ++goes;
    if (answer == wait(kNow + 2'000)) ++waits;
  }
  EXPECT_EQ(goes, 1);
  // One Go and fifteen identical Waits account for all sixteen tasks, so no other answer, such as
  // "error", slipped in.
  EXPECT_EQ(waits, kTasks - 1);
  EXPECT_EQ(rate(), (RateState{kNow, kNow / kDay, 1, 0}));
}

}  // namespace
}  // namespace corvale::dlsite
