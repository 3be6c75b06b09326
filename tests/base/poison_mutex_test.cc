#include "base/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvale {
namespace {

TEST(PoisonMutex, AnExceptionLeavingTheSectionPoisonsIt) {
  PoisonMutex<int> m;
  EXPECT_FALSE(m.lock().poisoned());
  try {
    auto g = m.lock();
    *g = 1;
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  auto g = m.lock();
  EXPECT_TRUE(g.poisoned());
  EXPECT_EQ(*g, 1);
}

}  // namespace
}  // namespace corvale
