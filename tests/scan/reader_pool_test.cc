#include "scan/reader_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace corvale::scan {
namespace {

// Each future of a batch answers its own task, for batches smaller than,
// equal to and larger than the pool, mixed with single submissions.
TEST(ReaderPoolTest, BatchFuturesAnswerTheirOwnTasks) {
  ReaderPool pool(4);
  for (size_t n : {size_t{1}, size_t{4}, size_t{37}}) {
    SCOPED_TRACE(n);
    std::vector<std::function<size_t()>> tasks;
    for (size_t i = 0; i < n; ++i) tasks.emplace_back([i] { return i * 10; });
    auto single = pool.submit([] { return size_t{7}; });
    auto futures = pool.submit_batch(std::move(tasks));
    ASSERT_EQ(futures.size(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(futures[i].get(), i * 10);
    EXPECT_EQ(single.get(), 7u);
  }
  EXPECT_TRUE(pool.submit_batch(std::vector<std::function<int()>>{}).empty());
}

// One wake-up for a whole batch still gets every thread working on it.
TEST(ReaderPoolTest, BatchRunsOnAllThreadsAtOnce) {
  constexpr size_t kThreads = 4;
  ReaderPool pool(kThreads);
  std::atomic<size_t> arrived{0};
  std::vector<std::function<bool()>> tasks;
  for (size_t i = 0; i < kThreads; ++i) {
    tasks.emplace_back([&] {
      ++arrived;
      // Every task waits for all of them: only threads running together end this.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (arrived.load() < kThreads && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
      return arrived.load() == kThreads;
    });
  }
  for (auto& f : pool.submit_batch(std::move(tasks))) EXPECT_TRUE(f.get());
}

}  // namespace
}  // namespace corvale::scan
