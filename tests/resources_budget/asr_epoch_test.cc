#include "resources_budget/asr_epoch.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvale::resources_budget {
namespace {

TEST(AsrEpoch, TwoFailuresMoveTheEpochOnce) {
  AsrSetupEpoch epoch;
  AsrInitFailureMark mark;
  const uint64_t snapshot = epoch.current();
  EXPECT_TRUE(epoch.note_init_failure(&mark, true));
  EXPECT_TRUE(epoch.changed_since(snapshot));
  EXPECT_EQ(epoch.current(), 1u);
  EXPECT_TRUE(epoch.note_init_failure(&mark, true));
  EXPECT_EQ(epoch.current(), 1u);
}

// Which failures are engine start failures is the caller's to tell, by the
// failure's kind (records/media_fault.h decides it from the worker's code).
TEST(AsrEpoch, NoServiceOrNoRunChangesNothing) {
  struct Case {
    const char* name;
    bool with_service;
    bool run_flag;
  } cases[] = {
      {"no pack service", false, true},
      {"run flag off", true, false},
      {"neither", false, false},
  };
  for (const auto& c : cases) {
    AsrSetupEpoch epoch;
    AsrInitFailureMark mark;
    EXPECT_FALSE(epoch.note_init_failure(c.with_service ? &mark : nullptr, c.run_flag))
        << c.name;
    EXPECT_EQ(epoch.current(), 0u) << c.name;
    EXPECT_FALSE(mark.is_set()) << c.name;
  }
}

TEST(AsrEpoch, PackCheckClearsTheMarkSoTheNextFailureCounts) {
  AsrSetupEpoch epoch;
  AsrInitFailureMark mark;
  epoch.note_init_failure(&mark, true);
  epoch.reset_after_pack_check(mark);
  EXPECT_EQ(epoch.current(), 2u);
  EXPECT_FALSE(mark.is_set());
  epoch.note_init_failure(&mark, true);
  EXPECT_EQ(epoch.current(), 3u);
}

TEST(AsrEpoch, ConcurrentFailuresMoveItOnce) {
  AsrSetupEpoch epoch;
  AsrInitFailureMark mark;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      EXPECT_TRUE(epoch.note_init_failure(&mark, true));
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(epoch.current(), 1u);
}

TEST(AsrEpoch, ProcessWideEpoch) {
  const uint64_t snapshot = asr_setup_epoch().current();
  EXPECT_FALSE(asr_setup_epoch().changed_since(snapshot));
  asr_setup_epoch().advance();
  EXPECT_TRUE(asr_setup_epoch().changed_since(snapshot));
  EXPECT_FALSE(asr_setup_epoch().note_init_failure(nullptr, true));
}

}  // namespace
}  // namespace corvale::resources_budget
