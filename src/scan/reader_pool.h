// ReaderPool: the reader threads of one scan ("media-scan-read"), which run
// the fingerprint step of files the walk has found while the walk thread
// keeps the order of the results and their hand-off.
//
//   ReaderPool pool(reader_threads());
//   std::future<R> f = pool.submit([&] { return fingerprint_file(...); });
//   ... f.get() in the walk's order ...
//   std::vector<std::future<R>> fs = pool.submit_batch(std::move(tasks));
//
// Tasks run in submission order as threads come free. A batch is queued
// under one lock and wakes the threads once, not once a task. Destroying the pool
// drops the tasks not yet started (their futures report a broken promise)
// and waits for the running ones.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvale::scan {

// Reader threads for this machine: its hardware threads, at least 8 and at
// most 16 (reads of sample blocks wait on storage more than on the CPU).
size_t reader_threads();

class ReaderPool {
 public:
  explicit ReaderPool(size_t threads);
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;
  ~ReaderPool();

  size_t size() const { return threads_.size(); }

  template <class F>
  auto submit(F task) -> std::future<decltype(task())> {
    auto packaged = std::make_shared<std::packaged_task<decltype(task())()>>(std::move(task));
    auto future = packaged->get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back([packaged] { (*packaged)(); });
    }
    wake_.notify_one();
    return future;
  }

  template <class F>
  auto submit_batch(std::vector<F> tasks) -> std::vector<std::future<decltype(tasks[0]())>> {
    using R = decltype(tasks[0]());
    std::vector<std::future<R>> futures;
    futures.reserve(tasks.size());
    std::deque<std::function<void()>> queued;
    for (F& task : tasks) {
      auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(task));
      futures.push_back(packaged->get_future());
      queued.push_back([packaged] { (*packaged)(); });
    }
    {
      std::lock_guard lock(mutex_);
      for (auto& q : queued) queue_.push_back(std::move(q));
    }
    if (futures.size() == 1) {
      wake_.notify_one();
    } else if (!futures.empty()) {
      wake_.notify_all();
    }
    return futures;
  }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace corvale::scan
