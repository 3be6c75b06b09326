// set_tag_decision through the dispatcher: the refusals in their order,
// the revision guard, the one decision per item and tag, the published
// progress and the tag generation.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "storage/tag_generation.h"
#include "tags_test_support.h"

namespace corvale::commands {
namespace {

using testing::TagsFixture;

// `rest` is placed just before the closing brace, so it must be empty or start with a comma.
std::string decision(int64_t media, int64_t tag, bool accepted, const std::string& rest = "") {
  return "{\"mediaId\":" + std::to_string(media) + ",\"tagId\":" + std::to_string(tag) +
         ",\"accepted\":" + (accepted ? "true" : "false") + rest + "}";
}

// Starts with one item at revision 1, one user tag and no decision; the revisions expected in the
// tests count up from there.
struct DecisionFixture : TagsFixture {
  int64_t item = media(testing::insert_work(storage, "W"));
  int64_t rain = tag("user", "rain");

  // The item's revision and the number of decision rows.
  int64_t revision() { return value("SELECT revision FROM media_item WHERE id=" + id(item)); }
  int64_t decisions() { return value("SELECT count(*) FROM manual_tag"); }
  static std::string id(int64_t v) { return std::to_string(v); }
};

TEST(SetTagDecision, RefusesBadIdsMissingItemsAndUnknownTagsWithoutChanges) {
  DecisionFixture f;
  const uint64_t published = f.published();
  // The generation is read through a free function and not from the fixture, so tests compare it
  // with a value taken beforehand and not with a fixed number.
  const uint64_t generation = storage::tag_generation();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {decision(0, f.rain, true), "err INVALID_ID"},
      {decision(f.item, 0, true), "err INVALID_ID"},
      {decision(-1, -1, true), "err INVALID_ID"},
      // The id check comes first, even before the item's lookup.
      {decision(999, 0, true), "err INVALID_ID"},
      {decision(999, f.rain, true), "err MEDIA_MISSING"},
      {decision(f.item, 999, true), "err STORAGE_ERROR: SQLite: FOREIGN KEY constraint failed"},
      {decision(f.item, f.rain, true, ",\"expectedRevision\":7"), "err REVISION_CONFLICT"},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(f.call("set_tag_decision", args), want) << args;
  // The unknown tag fails only at the foreign key, while storing. The revision is still 1 after
  // it, so the decision and the item's new revision are kept or dropped together.
  EXPECT_EQ(f.revision(), 1);
  EXPECT_EQ(f.decisions(), 0);
  EXPECT_EQ(f.published(), published);
  EXPECT_EQ(storage::tag_generation(), generation);
  // Without `accepted` the call is refused as an argument error that names the field.
  EXPECT_EQ(f.call("set_tag_decision", "{\"mediaId\":1,\"tagId\":1}")
                .rfind("err invalid args `accepted`", 0),
            0u);
}

TEST(SetTagDecision, TheSameExpectedRevisionSucceedsOnce) {
  DecisionFixture f;
  // The guard matches the fresh item's revision 1. The first call raises it to 2, so repeating the
  // same text must conflict.
  const std::string guarded = decision(f.item, f.rain, true, ",\"expectedRevision\":1");
  EXPECT_EQ(f.call("set_tag_decision", guarded), "ok null");
  EXPECT_EQ(f.revision(), 2);
  EXPECT_EQ(f.call("set_tag_decision", guarded), "err REVISION_CONFLICT");
  EXPECT_EQ(f.revision(), 2);
  // Without a guard, absent or null, any revision will do.
  for (const std::string& rest : {std::string(), std::string(",\"expectedRevision\":null")})
    EXPECT_EQ(f.call("set_tag_decision", decision(f.item, f.rain, true, rest)), "ok null");
  // Two unguarded calls take the revision from 2 to 4, although both repeat the decision already
  // stored.
  EXPECT_EQ(f.revision(), 4);
}

TEST(SetTagDecision, ConcurrentDecisionsOnOneRevisionSucceedOnce) {
  DecisionFixture f;
  // Declared after the fixture and so destroyed before it: a future from std::async waits for its
  // task, which keeps `f` alive for every thread that uses it.
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 8; ++i)
    answers.push_back(std::async(std::launch::async, [&f, i] {
      // All eight calls expect revision 1 and alternate between accepting and rejecting. Comparing
      // and raising the revision has to be one step; if two calls could both read 1, both would
      // succeed.
      return f.call("set_tag_decision",
                    decision(f.item, f.rain, i % 2 == 0, ",\"expectedRevision\":1"));
    }));
  int ok = 0;
  for (auto& answer : answers) {
    const std::string text = answer.get();
    if (text == "ok null")
      ++ok;
    else
      EXPECT_EQ(text, "err REVISION_CONFLICT");
  }
  EXPECT_EQ(ok, 1);
  // One step up from 1, so the seven refused calls left no trace in the revision.
  EXPECT_EQ(f.revision(), 2);
  EXPECT_EQ(f.decisions(), 1);
}

TEST(SetTagDecision, OverwritesTheEarlierDecisionAndRaisesTheGeneration) {
  DecisionFixture f;
  f.clock->set_ms(1000);
  const uint64_t published = f.published();
  const uint64_t generation = storage::tag_generation();
  EXPECT_EQ(f.call("set_tag_decision", decision(f.item, f.rain, false)), "ok null");
  // A rejection raises the generation just as an acceptance does.
  EXPECT_EQ(storage::tag_generation(), generation + 1);
  EXPECT_EQ(f.published(), published + 1);

  f.clock->set_ms(2000);
  EXPECT_EQ(f.call("set_tag_decision", decision(f.item, f.rain, true)), "ok null");
  EXPECT_EQ(storage::tag_generation(), generation + 2);
  // The second answer replaces the row of the first, so the pair of item and tag keeps a single
  // decision.
  EXPECT_EQ(f.decisions(), 1);
  // Accepted 1 and time 2000 pack into 12000, so the row holds the second call's answer and time.
  // The item below packs revision 3, after two raises from 1, and the same time into 32000.
  EXPECT_EQ(f.value("SELECT accepted*10000+updated_ms FROM manual_tag WHERE media_id=" +
                    f.id(f.item) + " AND tag_id=" + f.id(f.rain)),
            12000);
  EXPECT_EQ(f.value("SELECT revision*10000+updated_ms FROM media_item WHERE id=" + f.id(f.item)),
            32000);
}

}  // namespace
}  // namespace corvale::commands
