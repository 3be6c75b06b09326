#include "base/bounded_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace corvale {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, KeepsOrderAndWaitsForRoom) {
  BoundedChannel<int> channel(2);
  EXPECT_TRUE(channel.send(1));
  EXPECT_TRUE(channel.try_send(2));
  EXPECT_FALSE(channel.try_send(3));                          // full
  std::thread sender([&] { EXPECT_TRUE(channel.send(3)); });  // waits for room
  EXPECT_EQ(channel.receive_until(std::nullopt).item, 1);
  sender.join();
  EXPECT_EQ(channel.try_receive(), 2);
  EXPECT_EQ(channel.receive_until(std::nullopt).item, 3);
  auto timeout = channel.receive_until(std::chrono::steady_clock::now() + 5ms);
  EXPECT_EQ(timeout.status, ChannelReceiveStatus::Timeout);
}

TEST(BoundedChannel, ClosingEitherEnd) {
  BoundedChannel<std::shared_ptr<int>> channel(4);
  auto held = std::make_shared<int>(7);
  EXPECT_TRUE(channel.send(held));
  channel.close_sending();
  EXPECT_TRUE(channel.sending_closed());
  // Queued items are still delivered, then the channel reports its end.
  EXPECT_EQ(channel.receive_until(std::nullopt).status, ChannelReceiveStatus::Item);
  EXPECT_EQ(channel.receive_until(std::nullopt).status, ChannelReceiveStatus::Closed);

  BoundedChannel<std::shared_ptr<int>> other(1);
  EXPECT_TRUE(other.send(held));
  std::thread blocked([&] { EXPECT_FALSE(other.send(held)); });  // full until the receiver goes
  std::this_thread::sleep_for(10ms);
  other.close_receiving();
  blocked.join();
  EXPECT_EQ(held.use_count(), 1);  // the queued copy was dropped
  EXPECT_FALSE(other.try_send(held));
}

}  // namespace
}  // namespace corvale
