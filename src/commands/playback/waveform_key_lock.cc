#include "commands/playback/waveform_key_lock.h"

#include <utility>

namespace corvale::commands::playback {

// The map's mutex guards only lookups, inserts and removals of std::map,
// which leave the map as it was when they throw; a mark left by an unwinding
// holder therefore never means a broken map, and the map is used regardless.

void WaveformKeyLock::release() {
  permit_.release();
  if (lock_) release_waveform_key(*pool_, name_, lock_);
  pool_.reset();
}

asio::awaitable<WaveformKeyLock> lock_waveform_key(std::shared_ptr<worker::PreviewPool> pool,
                                                   std::string name) {
  std::shared_ptr<runtime::AsyncSemaphore> lock;
  {
    auto guard = pool->waveform_key_locks.lock();
    auto& entry = (*guard)[name];
    if (!entry) entry = std::make_shared<runtime::AsyncSemaphore>(1);
    lock = entry;
  }
  // Made before the wait, so that an abandoned wait gives its reference up;
  // the holder keeps the only reference outside the map.
  WaveformKeyLock held(std::move(pool), std::move(name), std::move(lock));
  auto acquire = held.lock_->acquire();
  held.permit_ = co_await std::move(acquire);
  co_return std::move(held);
}

void release_waveform_key(worker::PreviewPool& pool, const std::string& name,
                          std::shared_ptr<runtime::AsyncSemaphore>& held) {
  // The reference is dropped under the mutex, so that two holders letting go
  // at once cannot both see the other's reference and leave the entry behind.
  auto guard = pool.waveform_key_locks.lock();
  auto it = guard->find(name);
  const bool ours = it != guard->end() && it->second == held;
  held.reset();
  if (ours && it->second.use_count() == 1) guard->erase(it);
}

}  // namespace corvale::commands::playback
