// The progress channel of one scan: a latest-value channel of ScanProgress.
//
// The channel holds one value. publish() replaces it, advances the version
// and wakes every waiting receiver; intermediate values are not kept. Each
// receiver remembers the version it has seen (a new receiver has seen the
// value held when it was made). When the sender is destroyed the channel is
// closed; a receiver that has seen everything then learns that instead of
// waiting.
//
//   auto [tx, rx] = new_progress_channel(ScanProgress{});
//   tx.publish(progress);                        // never blocks
//   switch (rx.wait_changed(50ms)) {              // on another thread
//     case ProgressWait::Changed: show(rx.latest()); break;   // marks it seen
//     case ProgressWait::Closed:  ...;               // the scan thread ended
//     case ProgressWait::Timeout: ...;
//   }
//
// Publishing and reading are safe from any thread; one receiver belongs to
// one reader.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "scan/scan_context.h"

namespace corvale::scan {

namespace detail {
struct ProgressState {
  std::mutex mu;
  std::condition_variable changed;
  ScanProgress value;
  uint64_t version = 0;
  bool closed = false;
};
}  // namespace detail

// The sending end; one per channel. Destroying it closes the channel.
class ProgressSender {
 public:
  explicit ProgressSender(std::shared_ptr<detail::ProgressState> state)
      : state_(std::move(state)) {}
  ProgressSender(ProgressSender&&) noexcept = default;
  ProgressSender& operator=(ProgressSender&& other) noexcept;
  ProgressSender(const ProgressSender&) = delete;
  ProgressSender& operator=(const ProgressSender&) = delete;
  ~ProgressSender();

  // Replaces the value held and wakes the receivers.
  void publish(const ScanProgress& progress);
  // Closes the channel now (what the destructor does).
  void close();

 private:
  std::shared_ptr<detail::ProgressState> state_;
};

enum class ProgressWait { Changed, Closed, Timeout };

class ProgressReceiver {
 public:
  explicit ProgressReceiver(std::shared_ptr<detail::ProgressState> state);

  // The newest value; marks it seen.
  ScanProgress latest();
  // True when a value not yet seen is held.
  bool has_changed() const;
  // Changed as soon as an unseen value is held (also when the channel has
  // closed since); Closed when the channel is closed and everything seen;
  // Timeout after `timeout` (none: no time limit).
  ProgressWait wait_changed(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

 private:
  std::shared_ptr<detail::ProgressState> state_;
  uint64_t seen_ = 0;
};

std::pair<ProgressSender, ProgressReceiver> new_progress_channel(ScanProgress initial);

}  // namespace corvale::scan
