#include "base/once_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvale {
namespace {

TEST(OnceSlot, FirstUserMakesTheValueAndAFailureLeavesItEmpty) {
  OnceSlot<int> slot;
  int made = 0;
  auto fail = slot.get_or_init([&]() -> Result<std::shared_ptr<int>, std::string> {
    ++made;
    return Err{std::string("no engine")};
  });
  ASSERT_FALSE(fail.ok());
  EXPECT_EQ(fail.error(), "no engine");
  std::vector<std::thread> threads;
  std::atomic<int> seen{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      auto v = slot.get_or_init([&]() -> Result<std::shared_ptr<int>, std::string> {
        ++made;
        return std::make_shared<int>(5);
      });
      if (v.ok() && **v == 5) ++seen;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.load(), 4);
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace corvale
