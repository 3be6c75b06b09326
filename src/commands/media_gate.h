// MediaGate: the counting semaphore that lets at most eight `media:`
// requests into the media responder at once. Waiters are served in the
// order they asked; a closed gate refuses every waiter, queued or new. It is
// the runtime's AsyncSemaphore with permits that keep the gate alive.
//
//   gate.async_acquire([](std::optional<MediaPermit> permit) {
//     if (!permit) { answer 503; return; }
//     ... the permit goes back when it is destroyed
//   });
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/async_semaphore.h"

namespace corvale::commands {

inline constexpr size_t kMediaGatePermits = 8;

class MediaGate;

// One permit of the gate; returned when destroyed.
class MediaPermit {
 public:
  MediaPermit(MediaPermit&& other) noexcept = default;
  MediaPermit& operator=(MediaPermit&& other) noexcept;
  MediaPermit(const MediaPermit&) = delete;
  MediaPermit& operator=(const MediaPermit&) = delete;
  ~MediaPermit() = default;

 private:
  friend class MediaGate;
  MediaPermit(std::shared_ptr<MediaGate> gate, runtime::SemaphorePermit permit)
      : gate_(std::move(gate)), permit_(std::move(permit)) {}
  // Declared first, so destroyed last: the permit goes back to a live gate.
  std::shared_ptr<MediaGate> gate_;
  runtime::SemaphorePermit permit_;
};

class MediaGate : public std::enable_shared_from_this<MediaGate> {
 public:
  using Granted = std::function<void(std::optional<MediaPermit>)>;

  // Use new_media_gate: permits keep the gate alive through a shared_ptr.
  explicit MediaGate(size_t permits) : semaphore_(permits) {}
  MediaGate(const MediaGate&) = delete;
  MediaGate& operator=(const MediaGate&) = delete;

  // Calls `granted` with a permit when one is free (at once on this thread,
  // or later on the thread that returns a permit), or with nothing when the
  // gate is closed. The callback should hand its work to an executor.
  void async_acquire(Granted granted);
  // Refuses every queued and later waiter.
  void close();
  bool closed() const;
  size_t available() const;
  size_t waiting() const;

 private:
  runtime::AsyncSemaphore semaphore_;
};

std::shared_ptr<MediaGate> new_media_gate(size_t permits = kMediaGatePermits);

}  // namespace corvale::commands
