// The scan channel: the bounded channel (512 messages) from the walk thread
// to the ingest loop, and the messages it carries.
//
//   auto [tx, rx] = new_scan_channel();
//   TRY(send_scan_message(tx, Observation{std::move(file)}));   // waits while full
//   ScanReceive r = rx.receive_for(50ms);  // a message, a timeout, or closed
//
// One sender, one receiver. Destroying the sender closes the channel: the
// receiver takes what is queued and then learns it is closed. Destroying the
// receiver drops every queued message (a CommitNow's reply among them, so
// its waiter learns the loop is gone) and makes every later send fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/bounded_channel.h"
#include "base/result.h"
#include "scan/fingerprint.h"
#include "scan/scan_error.h"

namespace corvale::scan {

inline constexpr size_t kScanChannelCapacity = 512;

// One fingerprinted media file.
struct Observation {
  FingerprintedFile file;
};
// Commit every observation sent so far, then answer on `reply`. A reply
// destroyed unanswered tells the waiter that the ingest loop is gone.
struct CommitNow {
  std::promise<void> reply;
};
// One media file given up.
struct FileError {
  ScanError error;
};
// One media file changed while it was fingerprinted and is tried again.
struct Retry {};
// The last message of a walk that ended normally.
struct WalkSummary {
  std::optional<std::string> notice;           // latest exclude-pattern or ZIP problem
  std::optional<std::string> last_walk_error;  // text of the last walk error
  uint64_t archives = 0;
  uint64_t links = 0;
  uint64_t walk_errors = 0;
  uint64_t excluded = 0;
};

using ScanMessage = std::variant<Observation, CommitNow, FileError, Retry, WalkSummary>;

class ScanMessageSender {
 public:
  explicit ScanMessageSender(std::shared_ptr<BoundedChannel<ScanMessage>> state)
      : state_(std::move(state)) {}
  ScanMessageSender(ScanMessageSender&&) noexcept = default;
  ScanMessageSender(const ScanMessageSender&) = delete;
  ScanMessageSender& operator=(const ScanMessageSender&) = delete;
  ~ScanMessageSender();

  // Waits while the channel is full; false when the receiver is gone (the
  // message is dropped).
  bool send(ScanMessage message);
  // Messages queued now (for tests).
  size_t queued() const;

 private:
  std::shared_ptr<BoundedChannel<ScanMessage>> state_;
};

enum class ScanReceiveStatus { Message, Timeout, Closed };

struct ScanReceive {
  ScanReceiveStatus status = ScanReceiveStatus::Timeout;
  std::optional<ScanMessage> message;  // with Message
};

class ScanMessageReceiver {
 public:
  explicit ScanMessageReceiver(std::shared_ptr<BoundedChannel<ScanMessage>> state)
      : state_(std::move(state)) {}
  ScanMessageReceiver(ScanMessageReceiver&&) noexcept = default;
  ScanMessageReceiver(const ScanMessageReceiver&) = delete;
  ScanMessageReceiver& operator=(const ScanMessageReceiver&) = delete;
  ~ScanMessageReceiver() { close(); }

  // The next message; Timeout when none came within `wait` (none: no
  // limit); Closed when the sender is gone and nothing is queued.
  ScanReceive receive_for(std::optional<std::chrono::nanoseconds> wait);
  // Drops the queued messages and refuses every later send.
  void close();

 private:
  std::shared_ptr<BoundedChannel<ScanMessage>> state_;
};

std::pair<ScanMessageSender, ScanMessageReceiver> new_scan_channel(
    size_t capacity = kScanChannelCapacity);

// Delivers `message`, waiting while the channel is full; "scan worker
// stopped unexpectedly" when the receiving end is gone.
Result<void, ScanError> send_scan_message(ScanMessageSender& sender, ScanMessage message);

}  // namespace corvale::scan
