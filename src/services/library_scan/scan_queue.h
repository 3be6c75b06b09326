// The scan queue: a bounded channel (capacity 32) of ScanRequest records
// from the path import to the scan driver.
//
// The sending end is shared by the copies of the desktop state; the channel
// closes when the last ScanQueueSender is destroyed, and the receiver then
// gets std::nullopt once the queued requests are taken.
//
//   auto [sender, receiver] = new_scan_queue(32);
//   sender->send({root_id, path});            // waits for room; false when closed
//   while (auto request = receiver.receive()) { ... }  // waits; ends when closed
#pragma once  // Map: docs/architecture.md#services

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "base/bounded_channel.h"

namespace corvale::services {

struct ScanRequest {
  int64_t root_id = 0;
  std::filesystem::path path;
  friend bool operator==(const ScanRequest&, const ScanRequest&) = default;
};

inline constexpr size_t kScanQueueCapacity = 32;

// The sending end. Not copyable: share it through a shared_ptr.
class ScanQueueSender {
 public:
  explicit ScanQueueSender(std::shared_ptr<BoundedChannel<ScanRequest>> channel)
      : channel_(std::move(channel)) {}
  ScanQueueSender(const ScanQueueSender&) = delete;
  ScanQueueSender& operator=(const ScanQueueSender&) = delete;
  ~ScanQueueSender();  // closes the channel

  // Waits for room; false when the receiver is gone.
  bool send(ScanRequest request);
  // false when the queue is full or the receiver is gone.
  bool try_send(ScanRequest request);
  size_t queued() const;

 private:
  std::shared_ptr<BoundedChannel<ScanRequest>> channel_;
};

class ScanQueueReceiver {
 public:
  explicit ScanQueueReceiver(std::shared_ptr<BoundedChannel<ScanRequest>> channel)
      : channel_(std::move(channel)) {}
  ScanQueueReceiver(ScanQueueReceiver&&) noexcept = default;
  ScanQueueReceiver& operator=(ScanQueueReceiver&&) noexcept = default;
  ~ScanQueueReceiver();  // senders then get false

  // Waits for the next request; empty once the channel is closed and empty.
  std::optional<ScanRequest> receive();
  // The next request if one is queued now.
  std::optional<ScanRequest> try_receive();
  // True once every sender is gone.
  bool closed() const;

 private:
  std::shared_ptr<BoundedChannel<ScanRequest>> channel_;
};

std::pair<std::shared_ptr<ScanQueueSender>, ScanQueueReceiver> new_scan_queue(
    size_t capacity = kScanQueueCapacity);

}  // namespace corvale::services
