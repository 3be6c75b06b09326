#include "base/captured_run.h"

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/ticking_clock.h"

namespace corvale {
namespace {

CapturedRunSpec spec_of(std::string script, std::chrono::milliseconds limit) {
  CapturedRunSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  spec.limit = limit;
  return spec;
}

TEST(CapturedRun, KeepsBothStreamsAndTheExitStatusWithNothingOnInput) {
  CapturedRunSpec spec =
      spec_of("cat; printf 'out\\377'; printf 'err' >&2; exit 3", std::chrono::minutes(1));
  auto run = run_captured(spec, *system_clock());
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->out, "out\xFF");  // raw bytes: the caller decides how to show them
  EXPECT_EQ(run->err, "err");
  EXPECT_EQ(run->status, (ExitStatus{true, 3, 0}));
}

TEST(CapturedRun, KeepsAtMostTheCaptureLimitAndReadsTheRest) {
  CapturedRunSpec spec = spec_of("head -c 100000 /dev/zero", std::chrono::minutes(1));
  spec.max_capture_bytes = 1000;
  auto run = run_captured(spec, *system_clock());
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->out.size(), 1000u);
  EXPECT_TRUE(run->out_truncated);
  EXPECT_FALSE(run->err_truncated);
  EXPECT_TRUE(run->status.success());
}

TEST(CapturedRun, TheLimitOnTheClockKillsTheWholeGroup) {
  // Every reading of this clock is a second after the last, and the program
  // never stops writing: the three-second limit passes after a few turns.
  testing::TickingClock clock(std::chrono::seconds(1));
  CapturedRunSpec spec = spec_of("sleep 600 & echo $!; exec yes", std::chrono::seconds(3));
  spec.max_capture_bytes = 4096;
  auto run = run_captured(spec, clock);
  ASSERT_TRUE(run.ok());
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->status.exited);
  EXPECT_EQ(run->status.signal, SIGKILL);
  // The background sleep was in the group: it is gone, or a zombie waiting
  // for its new parent.
  const pid_t grandchild = std::stoi(testing::lines_of(run->out).at(0));
  bool gone = false;
  for (int i = 0; i < 100000 && !gone; ++i) {
    std::string stat = testing::read_file("/proc/" + std::to_string(grandchild) + "/stat");
    gone = stat.empty() || stat.find(") Z") != std::string::npos;
  }
  EXPECT_TRUE(gone);
  if (!gone) ::kill(grandchild, SIGKILL);
}

TEST(CapturedRun, AProgramThatCannotStartIsAnError) {
  auto run = run_captured(spec_of("", std::chrono::seconds(1)), *system_clock());
  ASSERT_TRUE(run.ok());  // the shell started; an empty script succeeds
  CapturedRunSpec missing;
  missing.program = "/nonexistent/corvale-tool";
  missing.limit = std::chrono::seconds(1);
  auto failed = run_captured(missing, *system_clock());
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("/nonexistent/corvale-tool"), std::string::npos);
}

}  // namespace
}  // namespace corvale
