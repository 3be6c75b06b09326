// The per-file locks of the waveform cache: calls for the same cache file
// name run one after the other, so a waveform is computed once and the
// second call finds the first one's file.
//
// The locks live in the preview pool's `waveform_key_locks` (name -> an
// asynchronous lock of one permit, shared by reference counting) and exist
// only while some call holds or waits for that name.
//
//   WaveformKeyLock held = co_await lock_waveform_key(pool, "wave-12-3-v2.json");
//   ... read, compute, write ...
//   // leaving the scope gives the lock back (release_waveform_key)
//
// lock_waveform_key: under the map's mutex, takes another reference to the
// name's lock or inserts a new one; then, outside the mutex, waits for it.
// A waiting call that is abandoned (Asio cancellation) leaves its reference
// behind as it unwinds, like a finished call.
// release_waveform_key: under the map's mutex, drops the caller's reference
// and removes the entry when only the map still refers to it. The holder's
// permit is given back first, so the next waiter can start at once.
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

#include "runtime/async_semaphore.h"
#include "worker/preview_supervisor/preview_pool.h"

namespace corvale::commands::playback {

// A held (or, while lock_waveform_key waits, wanted) lock of one name.
class WaveformKeyLock {
 public:
  WaveformKeyLock(std::shared_ptr<worker::PreviewPool> pool, std::string name,
                  std::shared_ptr<runtime::AsyncSemaphore> lock)
      : pool_(std::move(pool)), name_(std::move(name)), lock_(std::move(lock)) {}
  WaveformKeyLock(WaveformKeyLock&&) noexcept = default;
  WaveformKeyLock& operator=(WaveformKeyLock&&) = delete;
  WaveformKeyLock(const WaveformKeyLock&) = delete;
  ~WaveformKeyLock() { release(); }

  const std::string& name() const { return name_; }
  bool held() const { return permit_.held(); }
  // Gives the lock back and the reference up now; later calls do nothing.
  void release();

 private:
  friend asio::awaitable<WaveformKeyLock> lock_waveform_key(
      std::shared_ptr<worker::PreviewPool> pool, std::string name);
  std::shared_ptr<worker::PreviewPool> pool_;
  std::string name_;
  std::shared_ptr<runtime::AsyncSemaphore> lock_;
  runtime::SemaphorePermit permit_;
};

asio::awaitable<WaveformKeyLock> lock_waveform_key(std::shared_ptr<worker::PreviewPool> pool,
                                                   std::string name);

// Resets `held` and removes `name` from the pool's map when the map then
// holds its only reference.
void release_waveform_key(worker::PreviewPool& pool, const std::string& name,
                          std::shared_ptr<runtime::AsyncSemaphore>& held);

}  // namespace corvale::commands::playback
