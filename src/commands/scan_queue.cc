#include "commands/scan_queue.h"

namespace corvale::commands {

ScanQueueSender::~ScanQueueSender() {
  std::lock_guard lock(channel_->mu);
  channel_->closed = true;
  channel_->changed.notify_all();
}

bool ScanQueueSender::send(ScanRequest request) {
  std::unique_lock lock(channel_->mu);
  channel_->changed.wait(lock, [&] {
    return channel_->receiver_gone || channel_->items.size() < channel_->capacity;
  });
  if (channel_->receiver_gone) return false;
  channel_->items.push_back(std::move(request));
  channel_->changed.notify_all();
  return true;
}

bool ScanQueueSender::try_send(ScanRequest request) {
  std::lock_guard lock(channel_->mu);
  if (channel_->receiver_gone || channel_->items.size() >= channel_->capacity) return false;
  channel_->items.push_back(std::move(request));
  channel_->changed.notify_all();
  return true;
}

size_t ScanQueueSender::queued() const {
  std::lock_guard lock(channel_->mu);
  return channel_->items.size();
}

ScanQueueReceiver::~ScanQueueReceiver() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mu);
  channel_->receiver_gone = true;
  channel_->items.clear();
  channel_->changed.notify_all();
}

std::optional<ScanRequest> ScanQueueReceiver::receive() {
  std::unique_lock lock(channel_->mu);
  channel_->changed.wait(lock, [&] { return channel_->closed || !channel_->items.empty(); });
  if (channel_->items.empty()) return std::nullopt;
  ScanRequest request = std::move(channel_->items.front());
  channel_->items.pop_front();
  channel_->changed.notify_all();
  return request;
}

std::optional<ScanRequest> ScanQueueReceiver::try_receive() {
  std::lock_guard lock(channel_->mu);
  if (channel_->items.empty()) return std::nullopt;
  ScanRequest request = std::move(channel_->items.front());
  channel_->items.pop_front();
  channel_->changed.notify_all();
  return request;
}

bool ScanQueueReceiver::closed() const {
  std::lock_guard lock(channel_->mu);
  return channel_->closed;
}

std::pair<std::shared_ptr<ScanQueueSender>, ScanQueueReceiver> new_scan_queue(size_t capacity) {
  auto channel = std::make_shared<detail::ScanChannel>(capacity == 0 ? 1 : capacity);
  return {std::make_shared<ScanQueueSender>(channel), ScanQueueReceiver(channel)};
}

}  // namespace corvale::commands
