#include "base/result.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <string>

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

TEST(ResultDeathTest, ValueOfAnErrorStopsWithItsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)parse_digit('x').value(), "value\\(\\) of an error: not a digit: x");
  using TextResult = Result<int, std::string>;
  EXPECT_DEATH((void)*TextResult(Err{std::string("gone")}), "of an error: gone");
  EXPECT_DEATH(check_positive(-1).value(), "value\\(\\) of an error: not positive");
  EXPECT_DEATH((void)parse_digit('1').error(), "error\\(\\) of a value");
}

TEST(ResultDeathTest, MustYieldsTheValueOrStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EQ(MUST(parse_digit('4')), 4);
  MUST(check_positive(3));
  EXPECT_DEATH(MUST(parse_digit('y')), "MUST\\(parse_digit\\('y'\\)\\) failed: not a digit: y");
}

// A coroutine that runs to its end at once, for CO_TRY.
template <class T>
struct Eager {
  struct promise_type {
    std::optional<T> result;
    Eager get_return_object() {
      return Eager{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    template <class U>
    void return_value(U&& v) {
      result.emplace(std::forward<U>(v));
    }
    void unhandled_exception() { std::terminate(); }
  };
  explicit Eager(std::coroutine_handle<promise_type> h) : handle(h) {}
  Eager(const Eager&) = delete;
  ~Eager() { handle.destroy(); }
  T get() { return std::move(*handle.promise().result); }
  std::coroutine_handle<promise_type> handle;
};

// An awaitable that is ready at once with `value`.
template <class T>
struct Ready {
  T value;
  bool await_ready() const noexcept { return true; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  T await_resume() { return std::move(value); }
};

struct Coded {
  std::string code;
};

Coded coded(Error e) { return Coded{"BAD " + e.message}; }

// Awaited operands are named first: g++ 12 mishandles non-trivial
// temporaries inside a co_await expression.
Eager<Result<int, Coded>> add_awaited(char a, char b) {
  Ready<Result<int>> first{parse_digit(a)};
  CO_TRY(int x, co_await first, coded);
  Ready<Result<int>> second{parse_digit(b)};
  CO_TRY(int y, co_await second, coded);
  co_return x + y;
}

Eager<Result<int>> positive_digit(char c) {
  CO_TRY(int v, parse_digit(c));
  CO_TRY(check_positive(v));
  co_return v;
}

TEST(Result, CoTryPropagatesFromCoroutines) {
  EXPECT_EQ(add_awaited('2', '5').get().value(), 7);
  EXPECT_EQ(add_awaited('2', 'q').get().error().code, "BAD not a digit: q");
  EXPECT_EQ(positive_digit('8').get().value(), 8);
  EXPECT_EQ(positive_digit('0').get().error().message, "not positive");
  EXPECT_EQ(positive_digit('z').get().error().message, "not a digit: z");
}

}  // namespace
}  // namespace corvale
