// The focus writes: the pick of a work's first suitable track and the focus
// of one media item, over the small in-memory catalogue.
#include "translation/requests/focus_writes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "queue_fixture.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

using corvale::testing::exec_sql;
using testing::QueueCatalogue;

// Under this rule a finished transcript is not enough for a track to be ready; it also needs an
// English translation by revision r1. Cases that do not store the rule treat a transcribed track
// as ready.
constexpr const char* kRule = R"({"targets":["en"],"revision":"r1"})";

// Work 1 with requested tracks; `build` adds rows, then the pick runs.
struct PickCase {
  const char* name;
  std::function<void(QueueCatalogue&)> build;
  // The id of the track that should become the focus, or nullopt when no track qualifies.
  std::optional<int64_t> expected;
};

// Adds a requested track to work 1 with request stamp 100. Disc and number are pasted into the SQL
// as text, so a case can pass "NULL" for a missing value.
void track(QueueCatalogue& c, int64_t id, const std::string& disc, const std::string& number,
           const std::string& file_state = "present") {
  c.media(id, "audio", 1, "100", "1");
  exec_sql(c.db, "UPDATE media_item SET disc_number=" + disc + ",track_number=" + number +
                     " WHERE id=" + std::to_string(id));
  // The file id is ten times the track id, which is why the jobs of track 1 name file 10 and those
  // of track 2 name file 20.
  c.file(id * 10, id, 1, file_state);
}

TEST(FocusWrites, PickFocusTrackTable) {
  const std::vector<PickCase> cases = {
      {"every track ready gives none",
       [](QueueCatalogue& c) {
         track(c, 1, "1", "1");
         c.job(100, "audio:10", 10, 1, "audio", "done");
       },
       std::nullopt},
      {"an untranscribed track before a transcribed untranslated one",
       [](QueueCatalogue& c) {
         // Without the rule track 1 would count as ready. With it both tracks are open, and track
         // 2 wins although it comes later on the disc, because it has no transcript yet.
         c.setting("translation.ready_rule", kRule);
         track(c, 1, "1", "1");
         c.job(100, "audio:10", 10, 1, "audio", "done");
         track(c, 2, "1", "2");
       },
       2},
      {"an unnumbered track follows the numbered ones of its disc; no disc is disc 1",
       [](QueueCatalogue& c) {
         // The order is by disc, then number, with a missing number last: track 2 sorts as disc 1
         // number 5, track 1 as disc 1 without a number, and track 3 as disc 2 number 1.
         track(c, 1, "1", "NULL");
         track(c, 2, "NULL", "5");
         track(c, 3, "2", "1");
       },
       2},
      {"a failed translate job of the rule is never picked, a partial one is",
       [](QueueCatalogue& c) {
         c.setting("translation.ready_rule", kRule);
         track(c, 1, "1", "1");
         c.job(100, "audio:10", 10, 1, "audio", "done");
         // This key ends at the revision, so it is the full translation and its failure rules
         // track 1 out. The key for track 2 goes on with ":partial:1", and a failure there leaves
         // the track open.
         c.job(101, "translate:10:1:100:en:r1", 10, 1, "translate", "failed",
               R"({"target":"en","model_revision":"r1"})");
         track(c, 2, "1", "2");
         c.job(200, "audio:20", 20, 1, "audio", "done");
         c.job(201, "translate:20:1:200:en:r1:partial:1", 20, 1, "translate", "failed",
               R"({"target":"en","model_revision":"r1"})");
       },
       2},
      {"a blocked audio job without a done one is skipped",
       [](QueueCatalogue& c) {
         track(c, 1, "1", "1");
         c.job(100, "audio:10", 10, 1, "audio", "blocked");
         track(c, 2, "1", "2");
       },
       2},
      {"a blocked audio job after an older done one is picked while not ready",
       [](QueueCatalogue& c) {
         // The older transcript outweighs the later blocked job, and the rule still lacks a
         // translation, so the track is open and gets picked.
         c.setting("translation.ready_rule", kRule);
         track(c, 1, "1", "1");
         c.job(100, "audio:10:a", 10, 1, "audio", "done");
         c.job(101, "audio:10:b", 10, 1, "audio", "blocked");
       },
       1},
      {"a missing primary file is never picked",
       [](QueueCatalogue& c) {
         track(c, 1, "1", "1", "missing");
         track(c, 2, "1", "2");
       },
       2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    QueueCatalogue c;
    // The value 2 marks the focus and 1 a plain request. The focus is shared by the whole
    // catalogue, so a pick in work 1 has to take it from this item.
    c.media(99, "audio", 2, "7");  // the focus of another work
    k.build(c);
    auto picked = requests::pick_focus_track(c.db, 1);
    // This checks that the call succeeded; finding no track is also a success and shows as an
    // empty optional inside the result.
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, k.expected);
    const int64_t old_focus = c.integer("SELECT subtitle_wanted FROM media_item WHERE id=99");
    if (k.expected) {
      // The old focus drops to 1 and not to 0, so its request survives losing the focus.
      EXPECT_EQ(old_focus, 1);
      EXPECT_EQ(c.integer("SELECT subtitle_wanted FROM media_item WHERE id=" +
                          std::to_string(*k.expected)),
                2);
      EXPECT_EQ(c.integer("SELECT subtitle_wanted_ms FROM media_item WHERE id=" +
                          std::to_string(*k.expected)),
                100);  // keeps its stamp
    } else {
      // With nothing to pick, the focus of the other work must stay where it was.
      EXPECT_EQ(old_focus, 2);
    }
  }
}

TEST(FocusWrites, WriteFocusMedia) {
  QueueCatalogue c;
  c.media(1, "audio", 2, "5");
  c.media(2, "audio", 0, "NULL");
  c.media(3, "image", 0, "NULL");
  ASSERT_TRUE(requests::write_focus_media(c.db, 2, 777));
  EXPECT_EQ(c.integer("SELECT group_concat(subtitle_wanted||':'||coalesce(subtitle_wanted_ms,'-'),"
                      "' ') IS NOT NULL FROM media_item"),
            1);
  // State and stamp are packed into one number, which stays readable because the stamps are below
  // 1000: 1 * 1000 + 5 means a plain request with its old stamp. Item 2 gives 2 * 1000 + 777, so
  // unlike the pick, this write sets a new stamp.
  EXPECT_EQ(c.integer("SELECT subtitle_wanted*1000+subtitle_wanted_ms FROM media_item WHERE id=1"),
            1005);
  EXPECT_EQ(c.integer("SELECT subtitle_wanted*1000+subtitle_wanted_ms FROM media_item WHERE id=2"),
            2777);
  // The call still succeeds and takes the focus from item 2, so afterwards no item holds it.
  ASSERT_TRUE(requests::write_focus_media(c.db, 3, 800));  // an image takes no focus
  EXPECT_EQ(c.integer("SELECT count(*) FROM media_item WHERE subtitle_wanted=2"), 0);
}

}  // namespace
}  // namespace corvale::commands::translation
