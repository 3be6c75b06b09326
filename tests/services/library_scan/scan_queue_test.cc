// The scan queue between the path import and the scan driver: its bound
// and how either end's release closes it.
#include "services/library_scan/scan_queue.h"

#include <gtest/gtest.h>

namespace corvale::services {
namespace {

TEST(ScanQueue, BoundedAndClosedBySenderRelease) {
  auto [sender, receiver] = new_scan_queue(2);
  EXPECT_TRUE(sender->try_send({1, "a"}));
  EXPECT_TRUE(sender->try_send({2, "b"}));
  EXPECT_FALSE(sender->try_send({3, "c"}));
  EXPECT_EQ(receiver.try_receive()->root_id, 1);
  EXPECT_TRUE(sender->try_send({3, "c"}));
  EXPECT_FALSE(receiver.closed());
  sender.reset();
  EXPECT_TRUE(receiver.closed());
  EXPECT_EQ(receiver.receive()->root_id, 2);
  EXPECT_EQ(receiver.receive()->root_id, 3);
  EXPECT_FALSE(receiver.receive().has_value());
}

TEST(ScanQueue, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = new_scan_queue(1);
  { ScanQueueReceiver gone = std::move(receiver); }
  EXPECT_FALSE(sender->send({1, "a"}));
}

}  // namespace
}  // namespace corvale::services
