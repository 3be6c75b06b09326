// Crash safety of the layout runs: for every fault point that a full run
// passes, a run killed there with SIGKILL, then recovery and the run again
// to its end, must leave every fixture file exactly once with its bytes,
// the catalogue naming where each file is, no marker, and an undo that
// restores the original tree. The runs are processes of the crash driver.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct Ran {
  std::string out;
  int status = 0;
};

Ran run_driver(const std::string& args) {
  // exec: the status is the driver's own, a kill included.
  const std::string command = "exec " + std::string(LAYOUT_RUN_CRASH_DRIVER) + " " + args + " 2>&1";
  Ran r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  r.status = ::pclose(pipe);
  return r;
}

long points_of(const std::string& out) {
  const size_t at = out.find("points ");
  return at == std::string::npos ? -1 : std::stol(out.substr(at + 7));
}

// Kills the run of `direction` at each of its fault points in turn.
void crash_at_every_point(const std::string& direction) {
  {
    corvale::testing::TempDir dir;
    const std::string lib = (std::filesystem::path(dir.path()) / "case").string();
    const Ran dry = run_driver("crash " + lib + " " + direction + " 0");
    ASSERT_EQ(dry.status, 0) << dry.out;
    const long points = points_of(dry.out);
    ASSERT_GT(points, 20) << dry.out;
    EXPECT_NE(dry.out.find(direction == "apply" ? " done\n" : " undone\n"), std::string::npos) << dry.out;
    // The run passes every kind of point: around the marker, after the
    // target's parents (before the rename), after the rename, between the
    // copied files, after the copy's fsync, between the source's removals,
    // between rewrite groups, before the state write, before the marker goes.
    for (const char* kind : {"before marker", "marker written", "before rename", "after rename", "after copy",
                             "after sync", "before remove", "phase copied", "between rewrite groups",
                             "before state write", "before marker goes"})
      EXPECT_NE(dry.out.find(std::string("point ") + kind + "\n"), std::string::npos) << direction << ": " << kind;
    const Ran clean = run_driver("finish " + lib + " " + direction);
    EXPECT_EQ(clean.out, "checked\n") << direction << " without a crash";

    for (long n = 1; n <= points; ++n) {
      const Ran killed = run_driver("crash " + lib + " " + direction + " " + std::to_string(n));
      ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL)
          << direction << " point " << n << ": " << killed.out;
      const Ran after = run_driver("finish " + lib + " " + direction);
      EXPECT_EQ(after.out, "checked\n") << direction << " killed at point " << n;
    }
  }
}

TEST(LayoutRunCrash, EveryFaultPointOfApplyRecoversWithoutLoss) { crash_at_every_point("apply"); }

TEST(LayoutRunCrash, EveryFaultPointOfUndoRecoversWithoutLoss) { crash_at_every_point("undo"); }

}  // namespace
