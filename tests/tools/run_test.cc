#include "tools/run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/utf8.h"
#include "support/files.h"
#include "support/ticking_clock.h"

namespace corvale::tools {
namespace {

RunSpec spec_of(std::string script, std::chrono::milliseconds limit) {
  RunSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  spec.times.deadline = limit;
  return spec;
}

TEST(CapturedRun, KeepsBothStreamsAndTheExitStatusWithNothingOnInput) {
  RunSpec spec =
      spec_of("cat; printf 'out\\377'; printf 'err' >&2; exit 3", std::chrono::minutes(1));
  auto run = run_to_end(spec);
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->out, "out\xFF");  // raw bytes: the caller decides how to show them
  EXPECT_EQ(run->err, "err");
  EXPECT_EQ(run->status, (ExitStatus{true, 3, 0}));
}

TEST(CapturedRun, KeepsAtMostTheCaptureLimitAndReadsTheRest) {
  RunSpec spec = spec_of("head -c 100000 /dev/zero", std::chrono::minutes(1));
  spec.max_capture_bytes = 1000;
  auto run = run_to_end(spec);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->out.size(), 1000u);
  EXPECT_TRUE(run->out_truncated);
  EXPECT_FALSE(run->err_truncated);
  EXPECT_TRUE(run->status.success());
}

TEST(CapturedRun, TheLimitOnTheClockKillsTheWholeGroup) {
  // Every reading of this clock is a second after the last, and the program
  // never stops writing: the three-second limit passes after a few turns.
  auto clock = std::make_shared<testing::TickingClock>(std::chrono::seconds(1));
  RunSpec spec = spec_of("sleep 600 & echo $!; exec yes", std::chrono::seconds(3));
  spec.max_capture_bytes = 4096;
  spec.times.clock = clock;
  auto run = run_to_end(spec);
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
  auto run = run_to_end(spec_of("", std::chrono::seconds(1)));
  ASSERT_TRUE(run.ok());  // the shell started; an empty script succeeds
  RunSpec missing;
  missing.program = "/nonexistent/corvale-tool";
  missing.times.deadline = std::chrono::seconds(1);
  auto failed = run_to_end(missing);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("/nonexistent/corvale-tool"), std::string::npos);
}

TEST(CapturedRun, AtTheCapAPipeCanBeClosedInsteadOfReadOn) {
  // Closed at the cap, the pipe breaks the writer; read on, it never does.
  RunSpec spec = spec_of("head -c 5000000 /dev/zero", std::chrono::minutes(1));
  spec.max_capture_bytes = 1000;
  spec.close_at_cap = true;
  auto closed = run_to_end(spec);
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(closed->out.size(), 1000u);
  EXPECT_TRUE(closed->out_truncated);
  EXPECT_FALSE(closed->status.success());  // SIGPIPE, or EPIPE when it is ignored
  spec.close_at_cap = false;
  auto read_on = run_to_end(spec);
  ASSERT_TRUE(read_on.ok());
  EXPECT_TRUE(read_on->out_truncated);
  EXPECT_TRUE(read_on->status.success());
}

TEST(CapturedRun, DiscardedStreamsGoToDevNull) {
  // A discarded stream can still be written (a closed one would make the
  // shell complain on the other).
  for (const Output out : {Output::Capture, Output::Discard}) {
    RunSpec spec = spec_of("echo out; echo err >&2", std::chrono::minutes(1));
    spec.out = out;
    spec.err = out == Output::Capture ? Output::Discard : Output::Capture;
    auto run = run_to_end(spec);
    ASSERT_TRUE(run.ok());
    EXPECT_TRUE(run->status.success());
    EXPECT_EQ(run->out, out == Output::Capture ? "out\n" : "");
    EXPECT_EQ(run->err, out == Output::Capture ? "" : "err\n");
  }
}

TEST(ProgramRun, InvalidUtf8IsReplaced) {
  EXPECT_EQ(utf8_lossy(std::string("a\xff"
                                   "b",
                                   3)),
            "a\xef\xbf\xbd"
            "b");
  auto out = run_to_end(spec_of("printf 'x\\377y'", std::chrono::seconds(60)));
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out->timed_out);
  EXPECT_EQ(utf8_lossy(out->out), "x\xef\xbf\xbdy");
}

TEST(ProgramRun, StandardInputIsEmpty) {
  auto out = run_to_end(spec_of("cat; echo done", std::chrono::seconds(60)));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->out, "done\n");
}

}  // namespace
}  // namespace corvale::tools
