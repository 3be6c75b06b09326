// Work handed to the interface thread from another thread runs on the
// interface thread, from its loop, in call order, even while nothing
// iterates the loop when it is handed over.
#include "shell/gtk/interface_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace corvale::shell {
namespace {

TEST(InterfaceThreadTest, CallsFromAnotherThreadWaitForTheInterfaceLoop) {
  mark_interface_thread();
  GThread* self = g_thread_self();
  std::vector<int> order;
  std::vector<GThread*> ran_on;
  // While the worker hands its calls over, this thread holds no loop: the
  // default main context is free for the taking.
  std::thread worker([&] {
    for (int i = 1; i <= 3; ++i)
      run_on_interface_thread([&, i] {
        order.push_back(i);
        ran_on.push_back(g_thread_self());
      });
  });
  worker.join();
  EXPECT_TRUE(order.empty());

  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (order.size() < 3 && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  for (GThread* t : ran_on) EXPECT_EQ(t, self);

  bool at_once = false;
  run_on_interface_thread([&] { at_once = true; });
  EXPECT_TRUE(at_once);
}

}  // namespace
}  // namespace corvale::shell
