/*
 * Pins down the text form and the equality of the outcome type that stage runs return. The text
 * leaves out some details that equality must still tell apart, so the two are tested separately.
 */
#include "jobs/stage/stage_outcome.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvale::jobs {
namespace {

namespace so = stage_outcome;

// The log and test text of every case, in the forms the media stage (counts,
// codes on retry) and the vision stage (run ids, bare retries and yields)
// produce.
TEST(StageOutcomeTest, DescribeNamesTheCaseAndItsDetails) {
  struct Case {
    StageOutcome outcome;
    const char* text;
  };
  // The run id wins over the count when both are set, and an id of 0 is still a set value: count 5
  // with run id 0 prints 0. Optional details that are absent are dropped along with their comma,
  // and the fault of a Blocked outcome is not printed.
  const std::vector<Case> cases = {
      {so::Idle{}, "Idle"},
      {so::Completed{7, 3}, "Completed(7, 3)"},
      {so::Completed{.job_id = 7, .run_id = 12}, "Completed(7, 12)"},
      {so::Completed{.job_id = 7, .count = 5, .run_id = 0}, "Completed(7, 0)"},
      {so::Yielded{7, 0}, "Yielded(7, 0)"},
      {so::Yielded{7}, "Yielded(7)"},
      {so::Retry{7, "worker_timeout"}, "Retry(7, worker_timeout)"},
      {so::Retry{7}, "Retry(7)"},
      {so::Failed{7, "decode"}, "Failed(7, decode)"},
      {so::Blocked{-2, "model_missing"}, "Blocked(-2, model_missing)"},
      {so::Blocked{7, "file_changed", StageFault::FileChanged}, "Blocked(7, file_changed)"},
      {so::LeaseLost{7}, "LeaseLost(7)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.outcome), c.text) << c.text;
}

TEST(StageOutcomeTest, EqualityComparesCaseAndEveryField) {
  const StageOutcome completed = so::Completed{7, 3};
  EXPECT_EQ(completed, StageOutcome(so::Completed{7, 3}));
  const std::vector<StageOutcome> others = {
      so::Completed{7, 4},
      so::Completed{.job_id = 7, .count = 3, .run_id = 3},
      so::Completed{8, 3},
      so::Yielded{7, 3},
  };
  for (const StageOutcome& other : others) EXPECT_NE(completed, other) << describe(other);
  // A missing code and an empty code are different values.
  EXPECT_NE(StageOutcome(so::Retry{7}), StageOutcome(so::Retry{7, ""}));
  EXPECT_NE(StageOutcome(so::Failed{7, "x"}), StageOutcome(so::Blocked{7, "x"}));
  // These two give the same text, Blocked(7, x), so only the comparison reveals the differing
  // fault.
  EXPECT_NE(StageOutcome(so::Blocked{7, "x"}),
            StageOutcome(so::Blocked{7, "x", StageFault::EngineStartFailed}));
  EXPECT_NE(StageOutcome(so::Yielded{7}), StageOutcome(so::LeaseLost{7}));
}

}  // namespace
}  // namespace corvale::jobs
