// The preview pool: the desktop side of the preview workers, the worker
// processes ("--preview-worker") that make thumbnails and waveforms. One
// pool per desktop state, shared by reference counting with every request
// in flight.
//
//   slots               3 PreviewSlots: at most three worker processes
//   queue               3 permits, first come first served: at most three
//                       requests run at once
//   priority_waiting    interactive waveform requests waiting for a queue
//                       permit
//   generation          raised after every finished run on a slot; the idle
//                       stop compares it
//   admission           64 permits, only ever tried: at most 64 requests
//                       admitted, waiting or running
//   waveform_key_locks  cache file name -> its asynchronous lock (one
//                       permit), behind a plain mutex held only for the map
//                       work, never across a wait
//
// A PreviewSlot is taken only by trying (try_lock_slot); nobody waits for
// one. A slot holds at most one PreviewWorker; an empty slot holds no
// process. A worker's `busy` is set from just before its request is written
// until its reply has been read, so a worker whose request was abandoned
// mid-exchange is known by `busy` still set.
//
// Workers are started lazily and stopped PreviewLimits::idle_delay (10 s)
// after the last finished request; destroying the pool (or a worker) kills
// the worker's process group and reaps it, so no worker outlives the pool.
#pragma once  // Map: docs/architecture.md#worker

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/poison_mutex.h"
#include "runtime/async_semaphore.h"
#include "worker/supervisor/worker_child.h"

namespace corvale::worker {

inline constexpr size_t kPreviewSlots = 3;
inline constexpr size_t kPreviewQueuePermits = 3;
inline constexpr size_t kPreviewAdmissionPermits = 64;

// The media id of the most recent interactive waveform request (written by
// the waveform command, read at the supersession check); 0 before any.
inline std::atomic<int64_t> latest_waveform_media{0};

struct PreviewLimits {
  // A reply must arrive within this time of the request being written.
  std::chrono::nanoseconds exchange = std::chrono::seconds(300);
  // Workers stop this long after the last finished request.
  std::chrono::nanoseconds idle_delay = std::chrono::seconds(10);
  // A stopping worker gets this long to exit after its input closes.
  std::chrono::nanoseconds exit_grace = std::chrono::seconds(2);
};

// Runs `fn` once `delay` has passed (the idle stop's timer).
using IdleScheduler = std::function<void(std::chrono::nanoseconds delay, std::function<void()> fn)>;

struct PreviewPoolOptions {
  // The program started as a worker; empty: the running executable
  // (/proc/self/exe).
  std::string executable;
  PreviewLimits limits;
  // Empty: a timer of the shared task runtime.
  IdleScheduler schedule;
};

// One running worker process.
struct PreviewWorker {
  WorkerChild child;
  bool busy = false;
};

class SlotLock;

class PreviewSlot {
 public:
  PreviewSlot() = default;
  PreviewSlot(const PreviewSlot&) = delete;
  PreviewSlot& operator=(const PreviewSlot&) = delete;

 private:
  friend class SlotLock;
  friend std::optional<SlotLock> try_lock_slot(PreviewSlot& slot);
  // A flag rather than a mutex: the holder is a coroutine that may resume
  // on another thread than the one that locked.
  std::atomic<bool> locked_{false};
  std::optional<PreviewWorker> worker_;
};

// The held lock of one slot; unlocks when destroyed.
class SlotLock {
 public:
  SlotLock(SlotLock&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
  SlotLock& operator=(SlotLock&&) = delete;
  SlotLock(const SlotLock&) = delete;
  ~SlotLock() { unlock(); }

  std::optional<PreviewWorker>& worker() { return slot_->worker_; }
  // Unlocks now; the lock is unusable afterwards.
  void unlock();

 private:
  friend std::optional<SlotLock> try_lock_slot(PreviewSlot& slot);
  explicit SlotLock(PreviewSlot* slot) : slot_(slot) {}
  PreviewSlot* slot_ = nullptr;
};

// The slot's lock when it is free, without waiting.
std::optional<SlotLock> try_lock_slot(PreviewSlot& slot);

using WaveformKeyLocks = std::map<std::string, std::shared_ptr<runtime::AsyncSemaphore>>;

struct PreviewPool {
  explicit PreviewPool(PreviewPoolOptions o) : options(std::move(o)) {}
  PreviewPool(const PreviewPool&) = delete;
  PreviewPool& operator=(const PreviewPool&) = delete;

  PreviewPoolOptions options;
  std::array<PreviewSlot, kPreviewSlots> slots;
  runtime::AsyncSemaphore queue{kPreviewQueuePermits};
  std::atomic<uint64_t> priority_waiting{0};
  std::atomic<uint64_t> generation{0};
  runtime::AsyncSemaphore admission{kPreviewAdmissionPermits};
  PoisonMutex<WaveformKeyLocks> waveform_key_locks;
};

// A pool with every slot empty and every permit free; starts no process.
std::shared_ptr<PreviewPool> new_preview_pool(PreviewPoolOptions options = {});

}  // namespace corvale::worker
