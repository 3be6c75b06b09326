// The request times of a list of works, over the small in-memory catalogue.
#include "translation/requests/work_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "queue_fixture.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using testing::JumpClock;
using testing::QueueCatalogue;

// Stands for the current time. It is far above 0, so back times, which start here, cannot be
// confused with front times, which lie below 0.
constexpr int64_t kNow = 1'000'000;

// Times of work_request_times on a small catalogue; works 1..3 have one
// audio item each (ids 1..3) unless a case adds more.
struct TimesCase {
  // Printed through SCOPED_TRACE, so a failure names its row.
  const char* name;
  std::function<void(QueueCatalogue&)> build;
  std::vector<int64_t> works;
  bool front;
  // One time per entry of works, in the same order.
  std::vector<int64_t> expected;
};

// The time limit is checked between pairs, so a slice can end early and leave the remaining pairs
// to a later call.
TEST(WorkRequests, SliceStopsAfterTheLimitAndNamesTheDonePairs) {
  QueueCatalogue c;
  for (int64_t w = 1; w <= 3; ++w) c.media(w, "audio", 0, "NULL", std::to_string(w));
  // Reads: the start, before pair 2 (calm), before pair 3 (26 ms on).
  JumpClock clock(2, std::chrono::milliseconds(26));
  // The clock reads 26 ms after the start just before the third pair, which exceeds the 25 ms
  // limit. Pairs 1 and 2 are written by then and pair 3 is not.
  const std::vector<requests::RequestPair> pairs = {{1, 10}, {2, 11}, {3, 12}};
  auto first = requests::write_request_slice(c.db, pairs, false, std::nullopt, clock,
                                             std::chrono::milliseconds(25));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (requests::SliceWrite{2, true, 2}));
  // Counts the rows themselves, so the reported result has to agree with what was stored: two
  // items wanted, the third untouched.
  EXPECT_EQ(c.integer("SELECT count(*) FROM media_item WHERE subtitle_wanted=1"), 2);
}

TEST(WorkRequests, RequestTimesTable) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const std::vector<TimesCase> cases = {
      {"back without explicit requests: now, now+1",
       [](QueueCatalogue&) {},
       {1, 2},
       false,
       {kNow, kNow + 1}},
      {"back after the newest explicit request when it lies ahead",
       [](QueueCatalogue& c) { c.media(10, "audio", 1, std::to_string(kNow + 50), "9"); },
       {1, 2},
       false,
       {kNow + 51, kNow + 52}},
      {"a waiting work keeps its oldest explicit time and uses no new one",
       [](QueueCatalogue& c) {
         // Work 2 waits with explicit times 70 and 50, and the smaller one, 50, is kept. Works 1
         // and 3 then take kNow and kNow + 1 with no gap, because work 2 consumes no new time.
         c.media(10, "audio", 1, "70", "2");
         c.media(11, "video", 1, "50", "2");
         c.media(12, "image", 1, "20", "2");  // not audio or video
       },
       {1, 2, 3},
       false,
       {kNow, 50, kNow + 1}},
      {"a work whose explicit items are ready takes a new time",
       [](QueueCatalogue& c) {
         c.media(10, "audio", 1, "50", "2");
         c.file(100, 10);
         // The finished audio job on file 100 makes item 10 ready, so work 2 no longer counts as
         // waiting. Its old time 50 is dropped and it gets kNow.
         c.job(1000, "audio:100:1", 100, 1, "audio", "done");
       },
       {2},
       false,
       {kNow}},
      {"the bulk stamp inside the new range: they start after it",
       [](QueueCatalogue& c) {
         // Three works would take kNow to kNow + 2, and the stamp sits in the middle. An explicit
         // request with the stamp's time would look like a bulk one, so the whole range moves to
         // begin at kNow + 2.
         c.setting("subtitles.bulk_ms", std::to_string(kNow + 1));
         c.media(10, "audio", 1, std::to_string(kNow + 1), "9");
       },
       {1, 2, 3},
       false,
       {kNow + 2, kNow + 3, kNow + 4}},
      {"the bulk stamp just past the range changes nothing",
       [](QueueCatalogue& c) { c.setting("subtitles.bulk_ms", std::to_string(kNow + 2)); },
       {1, 2},
       false,
       {kNow, kNow + 1}},
      {"the bulk stamp below the range changes nothing",
       [](QueueCatalogue& c) { c.setting("subtitles.bulk_ms", std::to_string(kNow - 1)); },
       {1, 2},
       false,
       {kNow, kNow + 1}},
      {"back times saturate at the largest time",
       [](QueueCatalogue& c) { c.media(10, "audio", 1, std::to_string(kMax), "9"); },
       {1, 2},
       false,
       {kMax, kMax}},
      {"front below the oldest explicit request and 0",
       [](QueueCatalogue& c) { c.media(10, "audio", 1, "5000", "9"); },
       {1, 2, 3},
       true,
       {-3, -2, -1}},
      {"front below an earlier front request; bulk requests do not count",
       [](QueueCatalogue& c) {
         // Item 10 carries the stamp and is a bulk request, so it is ignored. Item 11 at -3 is the
         // oldest explicit one, and two works placed directly below it, in list order, get -5 and
         // -4. Counting item 10 would have given -102 and -101.
         c.setting("subtitles.bulk_ms", "-100");
         c.media(10, "audio", 1, "-100", "9");
         c.media(11, "audio", 1, "-3", "8");
       },
       {1, 2},
       true,
       {-5, -4}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh catalogue for each row keeps settings and items of one case out of the next.
    QueueCatalogue c;
    k.build(c);
    auto times = requests::work_request_times(c.db, k.works, kNow, k.front);
    ASSERT_TRUE(times) << storage::to_string(times.error());
    EXPECT_EQ(times->times, k.expected);
  }
}

}  // namespace
}  // namespace corvale::commands::translation
