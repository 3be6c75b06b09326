/*
 * Checks the values that identify and size translation work: the digest of a revision and target,
 * the revision text, the configuration JSON, and the batch and thread plan of a machine. The
 * digest is compared with an external b3sum, so the hashed key text is pinned as well as the hash.
 * The plan tests need no engine, since the plan follows from the mode and the machine shape alone.
 */
#include "translation/stage/config_digest.h"

#include <gtest/gtest.h>

#include "json/value.h"
#include "resources_budget/memory_budget.h"
#include "support/hash_oracles.h"
#include "translation/stage/thread_plan.h"

namespace corvale::translation::stage {
namespace {

TEST(ConfigDigest, EqualsBlake3OfTheKeyTextAsB3sumPrintsIt) {
  // The second revision contains a colon itself. It goes into the key text unescaped, between the
  // same separators.
  for (const std::string rev : {"r1+prompt2", "2024:05+prompt2"}) {
    // Changing this layout changes every digest, and results stored under the old ones would no
    // longer match.
    const std::string text = "translate-v1:" + rev + ":ko";
    const std::string digest = translation_config_digest(rev, "ko");
    EXPECT_EQ(digest, corvale::testing::tool_digest("b3sum", text)) << rev;
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(ConfigDigest, TargetDigestsFollowTheTargetsAndDifferOnlyByTarget) {
  const auto list = translation_target_digests("r+prompt2", {"ko", "en"});
  ASSERT_EQ(list.size(), 2u);
  // The list keeps the order of the targets given, and each entry equals the single digest call.
  EXPECT_EQ(list[0], (TargetDigest{"ko", translation_config_digest("r+prompt2", "ko")}));
  EXPECT_EQ(list[1], (TargetDigest{"en", translation_config_digest("r+prompt2", "en")}));
  EXPECT_NE(list[0].digest, list[1].digest);
  EXPECT_EQ(translation_config_digest("r+prompt2", "ko"), list[0].digest);
  EXPECT_TRUE(translation_target_digests("r+prompt2", {}).empty());
}

TEST(ConfigDigest, ModelRevisionJoinsThePromptGeneration) {
  EXPECT_EQ(model_revision("2025.1"), "2025.1+prompt2");
}

TEST(ConfigDigest, ReadyRuleListsTargetsOnlyWhenActive) {
  // Being inactive empties the targets but still reports the revision.
  EXPECT_EQ(json::to_json(translation_config_json(false, "r", {"ko", "en"})),
            R"({"revision":"r","targets":[]})");
  EXPECT_EQ(json::to_json(translation_config_json(true, "r", {"ko", "en"})),
            R"({"revision":"r","targets":["ko","en"]})");
}

struct PlanCase {
  int mode;
  MachineShape machine;
  ThreadPlan want;
};

TEST(ThreadPlan, ByModeAndMachine) {
  const MachineShape none{0, std::nullopt, false};
  const MachineShape one{1, std::nullopt, false};
  const MachineShape mid{16, 8, false};
  const MachineShape big{32, 16, false};
  const MachineShape nine{9, std::nullopt, false};
  // Modes outside the known ones, such as 7 and -1, plan as normal. An unknown machine or a core
  // count of 0 still gets 2 threads, and max reaches 7 threads on 8 cores but just 8 on 16.
  const PlanCase cases[] = {
      {kSpeedQuiet, none, {8, 2}},
      {kSpeedNormal, none, {16, 2}},
      {kSpeedMax, none, {32, 2}},
      {kSpeedMax, one, {32, 2}},
      {kSpeedNormal, mid, {16, 4}},
      {kSpeedMax, mid, {32, 7}},
      {kSpeedQuiet, mid, {8, 2}},
      {kSpeedMax, big, {32, 8}},
      {kSpeedNormal, nine, {16, 3}},
      {kSpeedMax, nine, {32, 3}},
      {7, mid, {16, 4}},
      {-1, none, {16, 2}},
      {kSpeedMax, {4, 0, false}, {32, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translation_thread_plan(c.mode, c.machine), c.want)
        << "mode " << c.mode << " P " << c.machine.logical_processors;
  }
}

TEST(ThreadPlan, LowMemoryMachinesSendFourLinesAndKeepTheirThreads) {
  for (int mode : {kSpeedQuiet, kSpeedNormal, kSpeedMax}) {
    // 8192 still counts as low memory and 8193 does not, so the pair sits on both sides of the
    // limit. The batch drops to 4 in the three modes while the thread count stays the same.
    const MachineShape at{16, 8, resources_budget::is_low_memory(8192)};
    const MachineShape above{16, 8, resources_budget::is_low_memory(8193)};
    EXPECT_EQ(translation_thread_plan(mode, at).batch, 4u) << mode;
    EXPECT_EQ(translation_thread_plan(mode, at).threads,
              translation_thread_plan(mode, above).threads);
    EXPECT_NE(translation_thread_plan(mode, above).batch, 4u) << mode;
  }
}

}  // namespace
}  // namespace corvale::translation::stage
