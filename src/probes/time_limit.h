// Runs one probe on its own thread and waits for it at most a given time.
// A probe that overruns is abandoned: its answer is discarded when it finally
// comes, and the caller goes on with "unknown". The probe's thread owns its
// share of the state, so nothing dangles when the caller has gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace corvale::probes {

// Returns the probe's value, or nothing when it did not finish within
// `limit` or ended with an exception.
template <class T>
std::optional<T> run_with_time_limit(std::function<T()> probe, std::chrono::nanoseconds limit) {
  struct Shared {
    std::mutex mu;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<T> value;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, probe = std::move(probe)]() mutable {
      std::optional<T> value;
      try {
        value = probe();
      } catch (...) {
        // A failing probe reports nothing.
      }
      std::lock_guard lock(shared->mu);
      shared->value = std::move(value);
      shared->done = true;
      shared->done_cv.notify_all();
    }).detach();
  } catch (...) {
    return std::nullopt;  // no thread could be started
  }
  std::unique_lock lock(shared->mu);
  if (!shared->done_cv.wait_for(lock, limit, [&] { return shared->done; })) return std::nullopt;
  return std::move(shared->value);
}

}  // namespace corvale::probes
