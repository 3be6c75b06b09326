#include "scan/scan_channel.h"

namespace corvale::scan {

ScanMessageSender::~ScanMessageSender() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    state_->sender_gone = true;
  }
  state_->changed.notify_all();
}

bool ScanMessageSender::send(ScanMessage message) {
  {
    std::unique_lock lock(state_->mu);
    state_->changed.wait(lock, [&] {
      return state_->receiver_gone || state_->items.size() < state_->capacity;
    });
    if (state_->receiver_gone) return false;
    state_->items.push_back(std::move(message));
  }
  state_->changed.notify_all();
  return true;
}

size_t ScanMessageSender::queued() const {
  std::lock_guard lock(state_->mu);
  return state_->items.size();
}

ScanReceive ScanMessageReceiver::receive_until(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  ScanReceive out;
  {
    std::unique_lock lock(state_->mu);
    auto ready = [&] { return !state_->items.empty() || state_->sender_gone; };
    if (deadline) {
      if (!state_->changed.wait_until(lock, *deadline, ready)) return out;  // Timeout
    } else {
      state_->changed.wait(lock, ready);
    }
    if (state_->items.empty()) {
      out.status = ScanReceiveStatus::Closed;
      return out;
    }
    out.status = ScanReceiveStatus::Message;
    out.message.emplace(std::move(state_->items.front()));
    state_->items.pop_front();
  }
  state_->changed.notify_all();
  return out;
}

void ScanMessageReceiver::close() {
  if (!state_) return;
  std::deque<ScanMessage> dropped;
  {
    std::lock_guard lock(state_->mu);
    state_->receiver_gone = true;
    dropped.swap(state_->items);
  }
  state_->changed.notify_all();
  // Unanswered replies break here, outside the lock.
  dropped.clear();
}

std::pair<ScanMessageSender, ScanMessageReceiver> new_scan_channel(size_t capacity) {
  auto state = std::make_shared<detail::ScanChannelState>(capacity == 0 ? 1 : capacity);
  return {ScanMessageSender(state), ScanMessageReceiver(state)};
}

Result<void, ScanError> send_scan_message(ScanMessageSender& sender, ScanMessage message) {
  if (!sender.send(std::move(message))) return Err{ScanError{WorkerStopped{}}};
  return {};
}

}  // namespace corvale::scan
