/*
 * Gives a bounded channel two owning ends: destroying the last shared sender closes the sending
 * side, and destroying the receiver closes the receiving side.
 */
#include "services/library_scan/scan_queue.h"

namespace corvale::services {

ScanQueueSender::~ScanQueueSender() { channel_->close_sending(); }

bool ScanQueueSender::send(ScanRequest request) { return channel_->send(std::move(request)); }

bool ScanQueueSender::try_send(ScanRequest request) {
  return channel_->try_send(std::move(request));
}

size_t ScanQueueSender::queued() const { return channel_->queued(); }

ScanQueueReceiver::~ScanQueueReceiver() {
  // A receiver that was moved from holds no channel, so destroying it leaves the channel open for
  // its successor.
  if (channel_) channel_->close_receiving();
}

std::optional<ScanRequest> ScanQueueReceiver::receive() {
  // No deadline is given, so this call can block indefinitely.
  return channel_->receive_until(std::nullopt).item;
}

std::optional<ScanRequest> ScanQueueReceiver::try_receive() { return channel_->try_receive(); }

bool ScanQueueReceiver::closed() const { return channel_->sending_closed(); }

std::pair<std::shared_ptr<ScanQueueSender>, ScanQueueReceiver> new_scan_queue(size_t capacity) {
  auto channel = std::make_shared<BoundedChannel<ScanRequest>>(capacity);
  return {std::make_shared<ScanQueueSender>(channel), ScanQueueReceiver(channel)};
}

}  // namespace corvale::services
