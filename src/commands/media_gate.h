// MediaGate: the counting semaphore that lets at most eight `media:`
// requests into the media responder at once. Waiters are served in the
// order they asked; a closed gate refuses every waiter, queued or new.
//
//   gate.async_acquire([](std::optional<MediaPermit> permit) {
//     if (!permit) { answer 503; return; }
//     ... the permit goes back when it is destroyed
//   });
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvale::commands {

inline constexpr size_t kMediaGatePermits = 8;

class MediaGate;

// One permit of the gate; returned when destroyed.
class MediaPermit {
 public:
  MediaPermit(MediaPermit&& other) noexcept : gate_(std::move(other.gate_)) {}
  MediaPermit& operator=(MediaPermit&& other) noexcept;
  MediaPermit(const MediaPermit&) = delete;
  MediaPermit& operator=(const MediaPermit&) = delete;
  ~MediaPermit();

 private:
  friend class MediaGate;
  explicit MediaPermit(std::shared_ptr<MediaGate> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<MediaGate> gate_;
};

class MediaGate : public std::enable_shared_from_this<MediaGate> {
 public:
  using Granted = std::function<void(std::optional<MediaPermit>)>;

  // Use new_media_gate: permits keep the gate alive through a shared_ptr.
  explicit MediaGate(size_t permits) : available_(permits) {}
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
  friend class MediaPermit;
  void give_back();

  mutable std::mutex mu_;
  size_t available_;
  bool closed_ = false;
  std::deque<Granted> waiters_;
};

std::shared_ptr<MediaGate> new_media_gate(size_t permits = kMediaGatePermits);

}  // namespace corvale::commands
