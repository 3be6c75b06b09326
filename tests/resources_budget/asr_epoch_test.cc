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
  EXPECT_TRUE(epoch.note_init_failure(&mark, true, "asr_initialization"));
  EXPECT_TRUE(epoch.changed_since(snapshot));
  EXPECT_EQ(epoch.current(), 1u);
  EXPECT_TRUE(epoch.note_init_failure(&mark, true, "asr_initialization"));
  EXPECT_EQ(epoch.current(), 1u);
}

TEST(AsrEpoch, OtherCodesNoServiceOrNoRunChangeNothing) {
  struct Case {
    const char* name;
    bool with_service;
    bool run_flag;
    std::string_view code;
  } cases[] = {
      {"other code", true, true, "asr_failed"},
      {"other letter case", true, true, "ASR_initialization"},
      {"trailing blank", true, true, "asr_initialization "},
      {"prefix only", true, true, "asr_init"},
      {"no pack service", false, true, "asr_initialization"},
      {"run flag off", true, false, "asr_initialization"},
  };
  for (const auto& c : cases) {
    AsrSetupEpoch epoch;
    AsrInitFailureMark mark;
    EXPECT_FALSE(epoch.note_init_failure(c.with_service ? &mark : nullptr, c.run_flag, c.code))
        << c.name;
    EXPECT_EQ(epoch.current(), 0u) << c.name;
    EXPECT_FALSE(mark.is_set()) << c.name;
  }
}

TEST(AsrEpoch, PackCheckClearsTheMarkSoTheNextFailureCounts) {
  AsrSetupEpoch epoch;
  AsrInitFailureMark mark;
  epoch.note_init_failure(&mark, true, "asr_initialization");
  epoch.reset_after_pack_check(mark);
  EXPECT_EQ(epoch.current(), 2u);
  EXPECT_FALSE(mark.is_set());
  epoch.note_init_failure(&mark, true, "asr_initialization");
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
      EXPECT_TRUE(epoch.note_init_failure(&mark, true, "asr_initialization"));
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(epoch.current(), 1u);
}

TEST(AsrEpoch, ProcessWideEpoch) {
  const uint64_t snapshot = asr_setup_epoch().current();
  EXPECT_FALSE(asr_epoch_changed(snapshot));
  asr_setup_epoch().advance();
  EXPECT_TRUE(asr_epoch_changed(snapshot));
  EXPECT_FALSE(note_asr_init_failure(nullptr, true, "asr_initialization"));
}

}  // namespace
}  // namespace corvale::resources_budget
