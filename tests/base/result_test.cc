#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvale {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Err{Error{std::string("not a digit: ") + c}};
  return c - '0';
}

Result<int> sum_two(const char* s) {
  int a = TRY(parse_digit(s[0]));
  int b = TRY(parse_digit(s[1]));
  return a + b;
}

Result<void> check_positive(int v) {
  if (v <= 0) return err(Error{"not positive"});
  return {};
}

TEST(Result, TryPropagatesFirstError) {
  EXPECT_EQ(sum_two("34").value(), 7);
  auto r = sum_two("3x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "not a digit: x");
}

TEST(Result, SameValueAndErrorTypeStayDistinct) {
  Result<std::string, std::string> good = std::string("value");
  Result<std::string, std::string> bad = Err{std::string("error")};
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(*good, "value");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "error");
}

TEST(Result, VoidAndMoveOnlyValues) {
  EXPECT_TRUE(check_positive(1).ok());
  EXPECT_EQ(check_positive(0).error().message, "not positive");
  Result<std::unique_ptr<int>> p = std::make_unique<int>(5);
  std::unique_ptr<int> taken = std::move(p).value();
  EXPECT_EQ(*taken, 5);
}

}  // namespace
}  // namespace corvale
