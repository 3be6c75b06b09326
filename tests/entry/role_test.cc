#include "entry/role.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace corvale::entry {
namespace {

RoleChoice choose(std::vector<std::string_view> args) {
  args.insert(args.begin(), "/usr/bin/corvale");
  return select_role(args);
}

TEST(RoleSwitch, TableOfArgumentLists) {
  const WorkerFlags none{};
  struct Case {
    std::vector<std::string_view> args;
    RoleChoice expected;
  } cases[] = {
      {{}, {Role::Desktop, none}},
      {{"--erase-app-data"}, {Role::Eraser, none}},
      {{"--erase-app-data", "--worker"}, {Role::Eraser, none}},
      {{"--x", "--erase-app-data"}, {Role::Desktop, none}},
      {{"--worker", "--erase-app-data"}, {Role::Worker, none}},
      {{"--WORKER"}, {Role::Desktop, none}},
      {{"--worker=1"}, {Role::Desktop, none}},
      {{"--worker "}, {Role::Desktop, none}},
      {{"--Erase-app-data"}, {Role::Desktop, none}},
      {{"--media-worker"}, {Role::Desktop, none}},
      {{"a", "b", "--worker"}, {Role::Worker, none}},
      {{"--worker", "--media-worker"}, {Role::Worker, none}},
      {{"--preview-worker", "--translate-worker"},
       {Role::Worker, {.translate = true, .semantic = false, .preview = true}}},
      {{"--worker", "--semantic-worker"}, {Role::Worker, {.semantic = true}}},
      {{"x", "--preview-worker"}, {Role::Worker, {.preview = true}}},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (auto a : c.args) joined.append(a).append(" ");
    EXPECT_EQ(choose(c.args), c.expected) << joined;
  }
}

TEST(RoleSwitch, ProgramPathIsNeverAFlag) {
  std::vector<std::string_view> args{"--worker"};
  EXPECT_EQ(select_role(args).role, Role::Desktop);
  std::vector<std::string_view> erase{"--erase-app-data"};
  EXPECT_EQ(select_role(erase).role, Role::Desktop);
}

TEST(RoleSwitch, WorkerLoopPrecedence) {
  auto loop = [](std::vector<std::string_view> args) {
    args.insert(args.begin(), "corvale");
    RoleChoice c = select_role(args);
    EXPECT_EQ(c.role, Role::Worker);
    return worker_loop(c.flags, args);
  };
  EXPECT_EQ(loop({"--preview-worker", "--translate-worker"}), WorkerLoop::Translation);
  EXPECT_EQ(loop({"--worker", "--semantic-worker"}), WorkerLoop::Semantic);
  EXPECT_EQ(loop({"--preview-worker", "--semantic-worker"}), WorkerLoop::Semantic);
  EXPECT_EQ(loop({"--preview-worker", "--media-worker"}), WorkerLoop::Preview);
  EXPECT_EQ(loop({"--media-worker", "--worker"}), WorkerLoop::Media);
  EXPECT_EQ(loop({"--worker"}), WorkerLoop::ImageTagging);
}

}  // namespace
}  // namespace corvale::entry
