#include "scan/progress_channel.h"

namespace corvale::scan {

ProgressSender& ProgressSender::operator=(ProgressSender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

ProgressSender::~ProgressSender() { close(); }

void ProgressSender::publish(const ScanProgress& progress) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    state_->value = progress;
    ++state_->version;
  }
  state_->changed.notify_all();
}

void ProgressSender::close() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
  }
  state_->changed.notify_all();
  state_.reset();
}

ProgressReceiver::ProgressReceiver(std::shared_ptr<detail::ProgressState> state)
    : state_(std::move(state)) {
  std::lock_guard lock(state_->mu);
  seen_ = state_->version;
}

ScanProgress ProgressReceiver::latest() {
  std::lock_guard lock(state_->mu);
  seen_ = state_->version;
  return state_->value;
}

bool ProgressReceiver::has_changed() const {
  std::lock_guard lock(state_->mu);
  return state_->version != seen_;
}

ProgressWait ProgressReceiver::wait_changed(std::optional<std::chrono::nanoseconds> timeout) {
  std::unique_lock lock(state_->mu);
  auto ready = [&] { return state_->version != seen_ || state_->closed; };
  if (timeout) {
    if (!state_->changed.wait_for(lock, *timeout, ready)) return ProgressWait::Timeout;
  } else {
    state_->changed.wait(lock, ready);
  }
  return state_->version != seen_ ? ProgressWait::Changed : ProgressWait::Closed;
}

std::pair<ProgressSender, ProgressReceiver> new_progress_channel(ScanProgress initial) {
  auto state = std::make_shared<detail::ProgressState>();
  state->value = std::move(initial);
  ProgressReceiver receiver(state);
  return {ProgressSender(std::move(state)), std::move(receiver)};
}

}  // namespace corvale::scan
