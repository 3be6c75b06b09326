/*
 * Runs real shell commands through video_tool_output() and checks how output size, exit status,
 * deadline, inherited descriptors and priority shape the result. Most tests go through run_shell()
 * and compare failures by the text that protocol_text() gives. The deadline tests replace both the
 * clock and the sleep in RunTimes, so the tool's time moves only when a poll advances the manual
 * clock. The last test bypasses the shell and runs a resolved tool path whose file has since been
 * removed.
 */
#include "worker/video/tool_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/files.h"
#include "support/process_end.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvale::worker {
namespace {

using testing::TempDir;

// The shell is itself the tool being run, so `$$` in a script is the process id of the tool.
Result<std::string, WorkerError> run_shell(const std::string& script,
                                           const tools::RunTimes& options = {}) {
  return video_tool_output("/bin/sh", {"-c", script}, options);
}

// Results other than a protocol error come back in angle brackets, so a pipe error can never
// compare equal to an expected text such as "video_timeout".
std::string protocol_text(const Result<std::string, WorkerError>& r) {
  if (r.ok()) return "<ok>";
  const auto* p = std::get_if<worker_error::Protocol>(&r.error());
  return p ? p->text : "<" + to_string(r.error()) + ">";
}

TEST(ToolCapture, OutputCapAndExitCodeDecideTheOutcome) {
  struct Case {
    const char* script;
    size_t bytes;       // the output expected on success
    const char* error;  // or the protocol error
  };
  // The cap is inclusive: 1,048,576 bytes pass and one more fails. A nonzero exit or a fatal
  // signal fails the run even if usable output came first, while no output with exit 0 is a
  // success.
  const Case cases[] = {
      {"head -c 1048576 /dev/zero", 1'048'576, nullptr},
      {"head -c 1048577 /dev/zero", 0, "video_unreadable"},
      {"head -c 5000000 /dev/zero", 0, "video_unreadable"},
      {"exit 0", 0, nullptr},
      {"echo '{\"duration_ms\":1}'; exit 1", 0, "video_unreadable"},
      {"kill -9 $$", 0, "video_unreadable"},
  };
  for (const Case& c : cases) {
    auto r = run_shell(c.script);
    if (c.error) {
      EXPECT_EQ(protocol_text(r), c.error) << c.script;
      EXPECT_TRUE(is_unreadable_output(r.error())) << c.script;
    } else {
      ASSERT_TRUE(r.ok()) << c.script << ": " << to_string(r.error());
      EXPECT_EQ(r->size(), c.bytes) << c.script;
      EXPECT_EQ(*r, std::string(c.bytes, '\0')) << c.script;
    }
  }
}

// An unreadable file is told by the error's fault, which only the tool run
// sets, never by its text.
TEST(ToolCapture, OnlyTheToolRunsUnreadableOutputIsUnreadable) {
  EXPECT_TRUE(is_unreadable_output(unreadable_input_error("anything")));
  EXPECT_FALSE(is_unreadable_output(protocol_error(std::string(kToolUnreadable))));
  EXPECT_FALSE(is_unreadable_output(protocol_error(std::string(kToolTimeout))));
  EXPECT_FALSE(is_unreadable_output(worker_error::Timeout{}));
}

TEST(ToolCapture, TheDeadlineKillsTheToolAndItsChildren) {
  TempDir dir;
  const std::string pids = dir / "pids";
  auto clock = std::make_shared<ManualClock>();
  tools::RunTimes options;
  options.deadline = std::chrono::seconds(2);
  options.clock = clock;
  // Each poll moves the manual clock on, once the tool has written down its
  // own and its child's process ids.
  options.sleep = [&](std::chrono::milliseconds poll) {
    // Waits up to 1000 x 10 ms of real time for the newline that completes the line of ids. If the
    // clock moved sooner, the deadline could kill the shell before it had written them.
    for (int i = 0; i < 1000 && testing::read_file(pids).find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    clock->advance(poll);
  };
  // `wait` keeps the shell alive beside its child, so the deadline finds both running.
  auto r = run_shell("sleep 1000 & echo $$ $! > '" + pids + "'; wait", options);
  EXPECT_EQ(protocol_text(r), "video_timeout");
  const std::string text = testing::read_file(pids);
  pid_t tool = 0, child = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "%d %d", &tool, &child), 2) << text;
  EXPECT_TRUE(testing::process_ended(tool));
  EXPECT_TRUE(testing::process_ended(child));
}

TEST(ToolCapture, AChildThatKeepsThePipeOpenCannotOutlastTheDeadline) {
  auto clock = std::make_shared<ManualClock>();
  tools::RunTimes options;
  options.deadline = std::chrono::seconds(1);
  options.clock = clock;
  options.sleep = [&](std::chrono::milliseconds poll) {
    // A little real time per poll lets the shell start and exit while the manual clock runs
    // towards its one second.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clock->advance(poll);
  };
  // The tool exits at once; its background child holds standard output.
  auto r = run_shell("sleep 1000 & echo started", options);
  EXPECT_EQ(protocol_text(r), "video_timeout");
}

TEST(ToolCapture, ChildGetsOnlyItsThreeStandardStreams) {
  TempDir dir;
  testing::write_file(dir / "f", "x");
  const int plain = ::open((dir / "f").c_str(), O_RDONLY);  // no close-on-exec
  ASSERT_GE(plain, 0);
  // dup2() also leaves close-on-exec off, so both a low and a high descriptor would reach the tool
  // unless they were closed for it.
  ASSERT_EQ(::dup2(plain, 57), 57);
  // `$$` lists the descriptors of the shell; with `self`, ls would also show the one it opens to
  // read the folder.
  auto r = run_shell("ls /proc/$$/fd; readlink /proc/self/fd/0; readlink /proc/$$/fd/2");
  ::close(57);
  ::close(plain);
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_EQ(*r, "0\n1\n2\n/dev/null\n/dev/null\n");
}

TEST(ToolCapture, RunsBelowNormalPriority) {
  // Field 19 of the stat line is the nice value, read for the shell and not for cut.
  auto r = run_shell("cut -d' ' -f19 /proc/$$/stat");
  ASSERT_TRUE(r.ok());
  // Nice 10, or the caller's own when that is lower already.
  EXPECT_EQ(*r, std::to_string(std::max(::getpriority(PRIO_PROCESS, 0), kToolNice)) + "\n");
}

TEST(NativeTools, AToolRemovedAfterResolutionIsAPipeError) {
  TempDir dir;
  testing::ScopedEnv env(tools::kNativeDirVariable, dir.path());
  testing::write_script(dir / "ffmpeg", "exit 0\n");
  // Resolution needs the file in place, so the path is taken first and the file removed
  // afterwards; the failure then comes from starting the tool.
  const std::string path = resolve_video_tool("ffmpeg").value();
  std::filesystem::remove(path);
  auto r = video_tool_output(path, {});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(std::holds_alternative<worker_error::Pipe>(r.error())) << to_string(r.error());
}

}  // namespace
}  // namespace corvale::worker
