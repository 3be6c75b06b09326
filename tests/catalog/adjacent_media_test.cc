#include "catalog/adjacent_media.h"

#include <gtest/gtest.h>

#include "media_browse_fixture.h"

namespace corvale::commands {
using catalog::adjacent_media;

namespace {

using records::MediaFilter;

class AdjacentMediaTest : public testing::MediaBrowseFixture {
 protected:
  std::optional<int64_t> step(const MediaFilter& f, int64_t id, int32_t delta) {
    auto r = adjacent_media(store(), f, id, delta);
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    if (!r.ok() || !r->has_value()) return std::nullopt;
    return (*r)->id;
  }
};

TEST_F(AdjacentMediaTest, StepsInListOrderWithTiesById) {
  const int64_t a = add_media("a", 100);
  const int64_t b = add_media("b", 200);
  const int64_t c = add_media("c", 200);
  const int64_t gone = add_media("gone", 300, "audio", std::nullopt, 1, "missing");
  const MediaFilter all;
  EXPECT_EQ(step(all, c, 1), b);  // equal created_ms: higher id first
  EXPECT_EQ(step(all, b, -1), c);
  EXPECT_EQ(step(all, a, 1), std::nullopt);
  EXPECT_EQ(step(all, c, -1), std::nullopt);
  EXPECT_EQ(step(all, 999, 1), std::nullopt);
  // An item outside the list still has neighbours.
  EXPECT_EQ(step(all, gone, 1), c);
  // An item added later is the -1 neighbour of the first.
  const int64_t newer = add_media("newer", 400);
  EXPECT_EQ(step(all, c, -1), newer);
  auto row = adjacent_media(store(), all, c, 1);
  ASSERT_TRUE(row.ok() && row->has_value());
  EXPECT_TRUE((*row)->tags.empty());
}

TEST_F(AdjacentMediaTest, DirectionIsCheckedBeforeAnything) {
  MediaFilter bad;
  bad.kind = "nope";
  for (int32_t delta : {0, 2, -2}) {
    auto r = adjacent_media(store(), bad, 1, delta);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(storage::to_string(r.error()),
              storage::to_string(storage::Refusal{"INVALID_DIRECTION"}));
  }
  auto r = adjacent_media(store(), bad, 1, 1);
  EXPECT_EQ(storage::to_string(r.error()), storage::to_string(storage::Refusal{"INVALID_FILTER"}));
}

TEST_F(AdjacentMediaTest, SemanticListsStepByRank) {
  for (int i = 1; i <= 9; ++i) add_media("m" + std::to_string(i), i);
  const int64_t t = add_tag("user", "x", "x");
  add_manual_tag(3, t);
  MediaFilter f;
  f.semantic_ids = std::vector<int64_t>{5, 9, 3};
  EXPECT_EQ(step(f, 9, 1), 3);
  EXPECT_EQ(step(f, 9, -1), 5);
  EXPECT_EQ(step(f, 3, 1), std::nullopt);
  EXPECT_EQ(step(f, 4, 1), std::nullopt);  // not in the list
  auto row = adjacent_media(store(), f, 9, 1);
  ASSERT_TRUE(row.ok() && row->has_value());
  EXPECT_EQ((*row)->tags.size(), 1u);  // as the list shows it
  f.semantic_ids = std::vector<int64_t>{};
  EXPECT_EQ(step(f, 9, 1), std::nullopt);
  f.semantic_ids = std::vector<int64_t>(129, 1);
  auto r = adjacent_media(store(), f, 1, 1);
  EXPECT_EQ(storage::to_string(r.error()), storage::to_string(storage::Refusal{"INVALID_FILTER"}));
}

}  // namespace
}  // namespace corvale::commands
