#include "scan/scan_channel.h"

namespace corvale::scan {

ScanMessageSender::~ScanMessageSender() {
  if (state_) state_->close_sending();
}

bool ScanMessageSender::send(ScanMessage message) { return state_->send(std::move(message)); }

size_t ScanMessageSender::queued() const { return state_->queued(); }

ScanReceive ScanMessageReceiver::receive_for(std::optional<std::chrono::nanoseconds> wait) {
  ChannelReceive<ScanMessage> got =
      wait ? state_->receive_for(*wait) : state_->receive_until(std::nullopt);
  ScanReceive out;
  switch (got.status) {
    case ChannelReceiveStatus::Item:
      out.status = ScanReceiveStatus::Message;
      out.message = std::move(got.item);
      break;
    case ChannelReceiveStatus::Timeout: out.status = ScanReceiveStatus::Timeout; break;
    case ChannelReceiveStatus::Closed: out.status = ScanReceiveStatus::Closed; break;
  }
  return out;
}

// Unanswered replies among the dropped messages break outside the lock.
void ScanMessageReceiver::close() {
  if (state_) state_->close_receiving();
}

std::pair<ScanMessageSender, ScanMessageReceiver> new_scan_channel(size_t capacity) {
  auto state = std::make_shared<BoundedChannel<ScanMessage>>(capacity);
  return {ScanMessageSender(state), ScanMessageReceiver(state)};
}

Result<void, ScanError> send_scan_message(ScanMessageSender& sender, ScanMessage message) {
  if (!sender.send(std::move(message))) return Err{ScanError{WorkerStopped{}}};
  return {};
}

}  // namespace corvale::scan
