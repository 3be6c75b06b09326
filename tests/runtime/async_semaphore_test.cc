// The process's FIFO semaphore: order, try_acquire behind waiters, a
// cancelled waiter leaving the queue, callback waiters in the same queue,
// and closing.
#include "runtime/async_semaphore.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/system_error.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "support/await_task.h"

namespace corvale::runtime {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

TEST(AsyncSemaphore, WaitersAreServedInOrderAndTryAcquireCannotOvertake) {
  AsyncSemaphore sem(1);
  std::optional<SemaphorePermit> first = sem.try_acquire();
  ASSERT_TRUE(first.has_value());
  std::mutex mu;
  std::vector<int> order;
  std::vector<SemaphorePermit> kept;
  // Outlives the coroutines, which refer to its captures.
  auto waiter = [&](int i) -> asio::awaitable<void> {
    SemaphorePermit p = co_await sem.acquire();
    std::lock_guard lock(mu);
    order.push_back(i);
    kept.push_back(std::move(p));
  };
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(runtime::task_executor(), waiter(i), asio::detached);
    ASSERT_TRUE(eventually([&] { return sem.waiting() == static_cast<size_t>(i + 1); }));
  }
  first->release();
  EXPECT_FALSE(sem.try_acquire().has_value());  // the permit went to the first waiter
  for (int served = 1; served <= 3; ++served) {
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mu);
      return order.size() == static_cast<size_t>(served);
    }));
    std::lock_guard lock(mu);
    kept.back().release();
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(sem.available(), 1u);
}

TEST(AsyncSemaphore, CancelledWaiterLeavesTheQueue) {
  using namespace asio::experimental::awaitable_operators;
  AsyncSemaphore sem(1);
  std::optional<SemaphorePermit> held = sem.try_acquire();
  auto give_up = [&]() -> asio::awaitable<bool> {
    auto first = co_await (sem.acquire() || runtime::sleep_for(50ms));
    co_return first.index() == 0;
  };
  EXPECT_FALSE(testing::await_on_runtime(give_up()));
  EXPECT_EQ(sem.waiting(), 0u);
  held->release();
  EXPECT_EQ(sem.available(), 1u);
}

// Callback waiters and coroutine waiters stand in one queue: a permit given
// back goes to whoever asked first, of either kind, on the giving thread for
// a callback.
TEST(AsyncSemaphore, CallbackAndCoroutineWaitersShareOneQueue) {
  AsyncSemaphore sem(1);
  std::optional<SemaphorePermit> first = sem.try_acquire();
  ASSERT_TRUE(first.has_value());
  std::mutex mu;
  std::vector<int> order;
  std::vector<SemaphorePermit> kept;
  auto keep = [&](int i, SemaphorePermit p) {
    std::lock_guard lock(mu);
    order.push_back(i);
    kept.push_back(std::move(p));
  };
  std::thread::id callback_thread;
  sem.async_acquire([&](std::optional<SemaphorePermit> p) {
    callback_thread = std::this_thread::get_id();
    ASSERT_TRUE(p.has_value());
    keep(0, std::move(*p));
  });
  auto waiter = [&]() -> asio::awaitable<void> { keep(1, co_await sem.acquire()); };
  asio::co_spawn(runtime::task_executor(), waiter(), asio::detached);
  ASSERT_TRUE(eventually([&] { return sem.waiting() == 2; }));
  sem.async_acquire([&](std::optional<SemaphorePermit> p) {
    ASSERT_TRUE(p.has_value());
    keep(2, std::move(*p));
  });
  first->release();
  EXPECT_EQ(callback_thread, std::this_thread::get_id());
  for (int served = 1; served <= 3; ++served) {
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mu);
      return order.size() == static_cast<size_t>(served);
    }));
    SemaphorePermit last;
    {
      std::lock_guard lock(mu);
      last = std::move(kept.back());
    }
    last.release();  // outside the lock: a callback waiter runs right here
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(sem.available(), 1u);
}

// Closing refuses every queued and later waiter of each kind; a permit held
// at that moment still goes back, and the count stays right.
TEST(AsyncSemaphore, CloseRefusesQueuedAndLaterWaiters) {
  AsyncSemaphore sem(1);
  std::optional<SemaphorePermit> held = sem.try_acquire();
  int refused = 0;
  auto count_refusal = [&](std::optional<SemaphorePermit> p) { refused += p ? 0 : 1; };
  sem.async_acquire(count_refusal);
  auto queued = [&]() -> asio::awaitable<bool> {
    try {
      co_await sem.acquire();
      co_return false;
    } catch (const asio::system_error& e) {
      co_return e.code() == asio::error::operation_aborted;
    }
  };
  std::future<bool> queued_refused =
      std::async(std::launch::async, [&] { return testing::await_on_runtime(queued()); });
  ASSERT_TRUE(eventually([&] { return sem.waiting() == 2; }));
  sem.close();
  EXPECT_TRUE(sem.closed());
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(queued_refused.get());
  EXPECT_EQ(sem.waiting(), 0u);
  sem.async_acquire(count_refusal);
  EXPECT_EQ(refused, 2);
  EXPECT_TRUE(testing::await_on_runtime(queued()));
  held->release();
  EXPECT_EQ(sem.available(), 1u);
  EXPECT_FALSE(sem.try_acquire().has_value());
}

}  // namespace
}  // namespace corvale::runtime
