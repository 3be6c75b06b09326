/*
 * Registers files with an AssetRegistry and checks the addresses, tokens, limit and error codes
 * that come back. Each registration makes an entry of its own under a fresh token, which serves
 * the file until it is released or expires. Time comes from a manual clock, so entries age only
 * when a test advances it. Expired entries may stay in the map until a later registration sweeps
 * them.
 */
#include "commands/playback/asset_registry.h"

#include <gtest/gtest.h>

#include <set>

#include "playback_fixture.h"

namespace corvale::commands::playback {
namespace {

using namespace std::chrono_literals;
using test::register_file;
using test::request;

// ^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$
bool is_token(const std::string& t) {
  if (t.size() != 32) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  // Character 12 carries the UUID version and character 16 the variant, whose top two bits are 10,
  // leaving 8, 9, a or b.
  return t[12] == '4' && std::string_view("89ab").find(t[16]) != std::string_view::npos;
}

struct RegistryTest : ::testing::Test {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  AssetRegistry registry{"http://127.0.0.1:4321", clock};
  testing::TempDir dir;
  std::string file = dir / "a.mp3";
  RegistryTest() { test::make_file(file, 1000); }

  Result<records::PlaybackAsset, PlaybackError> add() {
    // Stamps the file anew on each call, so repeated registrations differ only in their token and
    // expiry.
    return register_asset(registry, 7, file, *scan::stat_file_stamp(file), "audio/mpeg", "audio");
  }
};

TEST_F(RegistryTest, TheSameFileTwiceGetsTwoTokensAndReleasingOneKeepsTheOther) {
  auto first = add();
  auto second = add();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->token, second->token);
  EXPECT_EQ(first->url, "http://127.0.0.1:4321/" + first->token);
  EXPECT_EQ(first->mime, "audio/mpeg");
  EXPECT_EQ(first->kind, "audio");
  EXPECT_FALSE(first->playback_note);
  EXPECT_EQ(*forget_asset(registry, first->token), true);
  // Releasing an unknown token is not an error; it just answers false.
  EXPECT_EQ(*forget_asset(registry, first->token), false);
  EXPECT_EQ(request(registry, "GET", "/" + first->token).status, 404);
  EXPECT_EQ(request(registry, "GET", "/" + second->token).status, 200);
  auto entries = registry.entries.lock();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->begin()->second.media_id, 7);
  EXPECT_EQ(entries->begin()->second.expiry, clock->monotonic() + kAssetLifetime);
}

TEST_F(RegistryTest, TheLimitCountsLiveEntriesAndTheSweepMakesRoom) {
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(add().ok());
  clock->advance(1800s);
  // Adds 1947 entries to the first hundred, which makes 2047, one below the limit.
  for (size_t i = 100; i < kAssetLimit - 1; ++i) ASSERT_TRUE(add().ok());
  EXPECT_TRUE(add().ok());  // the 2048th
  auto refused = add();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(to_string(refused.error()), "ASSET_LIMIT");
  EXPECT_EQ(registry.entries.lock()->size(), kAssetLimit);
  // The first hundred expire; the next registration sweeps them.
  clock->advance(1800s);
  EXPECT_TRUE(add().ok());
  // 2048 - 100 + 1 = 1949. The later entries are only 1800 s old and survive the sweep that
  // removes those aged 3600 s.
  EXPECT_EQ(registry.entries.lock()->size(), kAssetLimit - 100 + 1);
}

TEST_F(RegistryTest, TokensAreVersionFourUuidsInLowerHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto asset = add();
    ASSERT_TRUE(asset.ok());
    EXPECT_TRUE(is_token(asset->token)) << asset->token;
    seen.insert(asset->token);
  }
  EXPECT_EQ(seen.size(), 200u);
  // With all bits set or all clear, the only digits that differ from the input are the forced
  // ones: the version becomes 4, and the variant turns f into b and 0 into 8.
  std::array<uint8_t, 16> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(format_asset_token(ones), "ffffffffffff4fffbfffffffffffffff");
  EXPECT_EQ(format_asset_token({}), "00000000000040008000000000000000");
}

TEST_F(RegistryTest, BrokenLockAndFailedRandomSourceAreErrorCodes) {
  // The third argument replaces the random source with one that reports failure.
  AssetRegistry no_random("http://127.0.0.1:1", clock,
                          [](std::array<uint8_t, 16>&) { return false; });
  auto refused = register_asset(no_random, std::nullopt, file, *scan::stat_file_stamp(file),
                                "image/jpeg", "image");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(to_string(refused.error()), "ASSET_RANDOM");
  // The failure must come before anything is stored.
  EXPECT_TRUE(no_random.entries.lock()->empty());

  registry.entries.poison();
  auto locked = add();
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(to_string(locked.error()), "ASSET_LOCK");
  EXPECT_EQ(to_string(forget_asset(registry, "x").error()), "ASSET_LOCK");
  // The lock itself was released: it can be taken again.
  EXPECT_TRUE(registry.entries.lock().poisoned());
}

}  // namespace
}  // namespace corvale::commands::playback
