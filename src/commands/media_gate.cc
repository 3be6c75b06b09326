#include "commands/media_gate.h"

#include <utility>

namespace corvale::commands {

MediaPermit& MediaPermit::operator=(MediaPermit&& other) noexcept {
  if (this != &other) {
    if (gate_) gate_->give_back();
    gate_ = std::move(other.gate_);
  }
  return *this;
}

MediaPermit::~MediaPermit() {
  if (gate_) gate_->give_back();
}

void MediaGate::async_acquire(Granted granted) {
  std::unique_lock lock(mu_);
  if (closed_) {
    lock.unlock();
    granted(std::nullopt);
    return;
  }
  if (available_ > 0 && waiters_.empty()) {
    --available_;
    lock.unlock();
    granted(MediaPermit(shared_from_this()));
    return;
  }
  waiters_.push_back(std::move(granted));
}

void MediaGate::give_back() {
  std::unique_lock lock(mu_);
  if (!closed_ && !waiters_.empty()) {
    Granted next = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    // The permit passes straight to the next waiter.
    next(MediaPermit(shared_from_this()));
    return;
  }
  ++available_;
}

void MediaGate::close() {
  std::deque<Granted> refused;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    refused.swap(waiters_);
  }
  for (auto& granted : refused) granted(std::nullopt);
}

bool MediaGate::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t MediaGate::available() const {
  std::lock_guard lock(mu_);
  return available_;
}

size_t MediaGate::waiting() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

std::shared_ptr<MediaGate> new_media_gate(size_t permits) {
  return std::make_shared<MediaGate>(permits);
}

}  // namespace corvale::commands
