// The media configuration digest slot: empty until published, the latest
// publication wins, a broken lock reads as none.
#include "shared/media_config_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale::shared {
namespace {

TEST(MediaConfigDigestSlot, EmptyUntilPublishedThenTheLatestDigest) {
  MediaConfigDigestSlot slot;
  EXPECT_EQ(slot.current(), std::nullopt);
  slot.replace(std::string(64, 'a'));
  slot.replace(std::string(64, 'b'));
  EXPECT_EQ(slot.current(), std::string(64, 'b'));
}

TEST(MediaConfigDigestSlot, ABrokenLockReadsAsNoneForGood) {
  MediaConfigDigestSlot slot;
  slot.replace(std::string(64, 'a'));
  slot.poison();
  EXPECT_EQ(slot.current(), std::nullopt);
  slot.replace(std::string(64, 'b'));
  EXPECT_EQ(slot.current(), std::nullopt);
}

TEST(MediaConfigDigestSlot, TheProcessWideSlotIsOneSlot) {
  media_config_digest_slot().replace(std::string(64, 'c'));
  EXPECT_EQ(current_media_config_digest(), std::string(64, 'c'));
  EXPECT_EQ(media_config_digest_slot().current(), std::string(64, 'c'));
}

}  // namespace
}  // namespace corvale::shared
