// The label-vector cell's single-permit fill on one thread of a local
// context, so the order in which the callers reach the cell is fixed: the
// second caller waits for the first maker and then finds the cell filled,
// or, when that maker failed, makes the vectors itself.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <string>
#include <tuple>
#include <vector>

#include "runtime/async_semaphore.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::worker {
namespace {

using namespace asio::experimental::awaitable_operators;  // NOLINT
using Vectors = Result<std::vector<float>, std::string>;

struct Outcome {
  Vectors first = Err{std::string("not run")};
  Vectors second = Err{std::string("not run")};
  int makes = 0;
};

// Two callers of one cell; the first maker is held until the second caller
// has reached the cell, and answers `first_answer`.
Outcome race(LabelVectorCell& cell, Vectors first_answer) {
  asio::io_context ctx;
  Outcome out;
  runtime::AsyncSemaphore gate(1);
  auto body = [&]() -> asio::awaitable<void> {
    runtime::SemaphorePermit held = co_await gate.acquire();
    auto make = [&]() -> asio::awaitable<Vectors> {
      const int n = ++out.makes;
      if (n == 1) {
        runtime::SemaphorePermit pass = co_await gate.acquire();
        co_return first_answer;
      }
      co_return Vectors{std::vector<float>{2.0f}};
    };
    auto call = [&](Vectors& into) -> asio::awaitable<void> {
      auto filling = cell.get_or_fill(make);
      into = co_await std::move(filling);
    };
    auto open_gate = [&]() -> asio::awaitable<void> {
      for (int i = 0; i < 8; ++i) co_await asio::post(ctx, asio::use_awaitable);
      held.release();
    };
    co_await (call(out.first) && call(out.second) && open_gate());
  };
  asio::co_spawn(ctx, body(), asio::detached);
  ctx.run();
  return out;
}

TEST(LabelVectorCellTest, OneMakerFillsTheCellForEveryWaitingCaller) {
  LabelVectorCell cell;
  Outcome out = race(cell, Vectors{std::vector<float>{1.0f}});
  ASSERT_TRUE(out.first.ok());
  ASSERT_TRUE(out.second.ok());
  EXPECT_EQ(*out.first, std::vector<float>{1.0f});
  EXPECT_EQ(*out.second, std::vector<float>{1.0f});
  EXPECT_EQ(out.makes, 1);
  EXPECT_EQ(cell.get(), std::vector<float>{1.0f});
}

TEST(LabelVectorCellTest, AFailedMakerLeavesTheCellForTheNextCaller) {
  LabelVectorCell cell;
  Outcome out = race(cell, Vectors{Err{std::string("labels failed")}});
  ASSERT_FALSE(out.first.ok());
  EXPECT_EQ(out.first.error(), "labels failed");
  ASSERT_TRUE(out.second.ok()) << out.second.error();
  EXPECT_EQ(*out.second, std::vector<float>{2.0f});
  EXPECT_EQ(out.makes, 2);
  EXPECT_EQ(cell.get(), std::vector<float>{2.0f});
}

}  // namespace
}  // namespace corvale::worker
