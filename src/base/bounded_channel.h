// BoundedChannel<T>: a first-in first-out queue of at most `capacity` items
// between threads, with one receiving end and sending ends that close it.
//
//   auto channel = std::make_shared<BoundedChannel<Item>>(32);
//   channel->send(item);            // waits for room; false once the receiver is gone
//   auto got = channel->receive_until(std::nullopt);   // waits for an item
//   channel->close_sending();       // the last sender is gone: receive then ends
//   channel->close_receiving();     // drops what is queued; later sends fail
//
// The wrapper types of the scanner and of the scan queue own one each and
// decide when the ends count as gone. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace corvale {

enum class ChannelReceiveStatus { Item, Timeout, Closed };

template <class T>
struct ChannelReceive {
  ChannelReceiveStatus status = ChannelReceiveStatus::Timeout;
  std::optional<T> item;  // with Item
};

template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedChannel(const BoundedChannel&) = delete;
  BoundedChannel& operator=(const BoundedChannel&) = delete;

  // Waits while the channel is full; false (the item is dropped) when the
  // receiving end is gone.
  bool send(T item) {
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return receiver_gone_ || items_.size() < capacity_; });
      if (receiver_gone_) return false;
      items_.push_back(std::move(item));
    }
    changed_.notify_all();
    return true;
  }

  // false when the channel is full or the receiving end is gone.
  bool try_send(T item) {
    {
      std::lock_guard lock(mu_);
      if (receiver_gone_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(item));
    }
    changed_.notify_all();
    return true;
  }

  // The next item; Timeout once `deadline` has passed (none: no limit);
  // Closed when the sending side is closed and nothing is queued.
  ChannelReceive<T> receive_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    return receive_when([&](std::unique_lock<std::mutex>& lock, auto ready) {
      if (!deadline) {
        changed_.wait(lock, ready);
        return true;
      }
      return changed_.wait_until(lock, *deadline, ready);
    });
  }

  // The same with a longest wait instead of a deadline: a caller that keeps
  // its deadlines on an injected Clock passes what is left of one.
  ChannelReceive<T> receive_for(std::chrono::nanoseconds wait) {
    return receive_when([&](std::unique_lock<std::mutex>& lock, auto ready) {
      return changed_.wait_for(lock, wait, ready);
    });
  }

  // The next item if one is queued now.
  std::optional<T> try_receive() {
    std::optional<T> out;
    {
      std::lock_guard lock(mu_);
      if (items_.empty()) return out;
      out.emplace(std::move(items_.front()));
      items_.pop_front();
    }
    changed_.notify_all();
    return out;
  }

  // No item will be sent any more; receivers learn it once the queue is empty.
  void close_sending() {
    {
      std::lock_guard lock(mu_);
      sender_gone_ = true;
    }
    changed_.notify_all();
  }

  // Drops the queued items (outside the lock, so that their destructors may
  // take other locks) and refuses every later send.
  void close_receiving() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mu_);
      receiver_gone_ = true;
      dropped.swap(items_);
    }
    changed_.notify_all();
  }

  size_t queued() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  bool sending_closed() const {
    std::lock_guard lock(mu_);
    return sender_gone_;
  }

 private:
  // Waits through `wait(lock, ready)` (false: timed out) and takes the item.
  template <class Wait>
  ChannelReceive<T> receive_when(Wait&& wait) {
    ChannelReceive<T> out;
    {
      std::unique_lock lock(mu_);
      auto ready = [&] { return !items_.empty() || sender_gone_; };
      if (!wait(lock, ready)) return out;
      if (items_.empty()) {
        out.status = ChannelReceiveStatus::Closed;
        return out;
      }
      out.status = ChannelReceiveStatus::Item;
      out.item.emplace(std::move(items_.front()));
      items_.pop_front();
    }
    changed_.notify_all();
    return out;
  }

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<T> items_;
  const size_t capacity_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

}  // namespace corvale
