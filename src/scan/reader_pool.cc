#include "scan/reader_pool.h"

#include <pthread.h>

#include <algorithm>

namespace corvale::scan {

size_t reader_threads() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 8, 16); }

ReaderPool::ReaderPool(size_t threads) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { run(); });
    pthread_setname_np(threads_.back().native_handle(), "media-scan-read");
  }
}

ReaderPool::~ReaderPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  // `dropped` goes here: the futures of its tasks see a broken promise.
}

void ReaderPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace corvale::scan
