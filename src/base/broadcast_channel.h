// BroadcastChannel<T>: a bounded channel whose every value reaches every
// receiver that keeps up. It holds the last `capacity` values; a receiver
// that falls further behind loses the oldest ones (try_receive tells it how
// many), and a value sent while no receiver exists is dropped.
//
//   auto channel = std::make_shared<BroadcastChannel<Notice>>(32);
//   auto rx = channel->subscribe();     // sees values sent from now on
//   channel->send(Notice{...});
//   while (auto n = rx.try_receive()) use(n->value);
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvale {

template <class T>
class BroadcastChannel : public std::enable_shared_from_this<BroadcastChannel<T>> {
 public:
  explicit BroadcastChannel(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // A received value and how many older values this receiver lost before it.
  struct Received {
    T value;
    uint64_t lost = 0;
  };

  class Receiver {
   public:
    Receiver(Receiver&& o) noexcept : channel_(std::move(o.channel_)), next_(o.next_) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
      if (channel_) channel_->leave();
    }
    // The next value not yet seen, or none when there is none yet.
    std::optional<Received> try_receive() {
      std::lock_guard lock(channel_->mu_);
      uint64_t lost = 0;
      if (next_ < channel_->first_) {
        lost = channel_->first_ - next_;
        next_ = channel_->first_;
      }
      const uint64_t end = channel_->first_ + channel_->values_.size();
      if (next_ >= end) return std::nullopt;
      Received out{channel_->values_[next_ - channel_->first_], lost};
      ++next_;
      return out;
    }

   private:
    friend class BroadcastChannel;
    Receiver(std::shared_ptr<BroadcastChannel> channel, uint64_t next)
        : channel_(std::move(channel)), next_(next) {}
    std::shared_ptr<BroadcastChannel> channel_;
    uint64_t next_ = 0;
  };

  // A receiver of the values sent after this call. The channel must be
  // owned by a shared_ptr.
  Receiver subscribe() {
    std::lock_guard lock(mu_);
    ++receivers_;
    return Receiver(this->shared_from_this(), first_ + values_.size());
  }

  // Sends `value` to every receiver; dropped when there is none.
  void send(T value) {
    std::lock_guard lock(mu_);
    if (receivers_ == 0) return;
    values_.push_back(std::move(value));
    if (values_.size() > capacity_) {
      values_.pop_front();
      ++first_;
    }
  }

  size_t receiver_count() const {
    std::lock_guard lock(mu_);
    return receivers_;
  }

 private:
  void leave() {
    std::lock_guard lock(mu_);
    if (--receivers_ == 0) {
      // Nobody can read what is held: start afresh.
      first_ += values_.size();
      values_.clear();
    }
  }

  mutable std::mutex mu_;
  const size_t capacity_;
  std::deque<T> values_;
  uint64_t first_ = 0;  // sequence number of values_.front()
  size_t receivers_ = 0;
};

}  // namespace corvale
