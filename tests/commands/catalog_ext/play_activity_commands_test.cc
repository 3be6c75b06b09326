// record_play, save_progress and set_subtitle_offset through the
// dispatcher: the argument ranges, the counters of the item and its
// receipts, and what an absent item or a foreign receipt changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog_ext_test_support.h"

namespace corvale::commands {
namespace {

using testing::CatalogExtFixture;

// The base class is built first, so storage is ready when the two items are inserted. The second
// item lets a test tell a change to one item from a change to the whole table.
struct PlayFixture : CatalogExtFixture {
  int64_t item = testing::insert_media(storage, std::nullopt);
  int64_t other = testing::insert_media(storage, std::nullopt);

  std::string id(int64_t v) { return std::to_string(v); }
  // "count/total/resume/last" of an item.
  std::string item_state(int64_t media) {
    // In SQL a NULL operand makes the whole || chain NULL, so the two nullable columns go through
    // coalesce. A missing resume point then reads "-", which stays distinct from a stored 0.
    return text(
        "SELECT play_count||'/'||play_duration_ms||'/'||coalesce(resume_ms,'-')||'/'||"
        "coalesce(last_played_ms,'-') FROM media_item WHERE id=" +
        id(media));
  }
  // Returns the receipt id, parsed from what follows the three characters "ok ". The check is an
  // EXPECT because ASSERT cannot be used in a function that returns a value; on an "err ..."
  // answer the parse then throws and ends the test.
  int64_t play(int64_t media) {
    const std::string answer = call("record_play", "{\"mediaId\":" + id(media) + "}");
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return std::stoll(answer.substr(3));
  }
};

TEST(RecordPlay, CountsEachStartAndOpensIncreasingReceipts) {
  PlayFixture f;
  f.clock->set_ms(1000);
  const int64_t first = f.play(f.item);
  f.clock->set_ms(2000);
  const int64_t second = f.play(f.item);
  EXPECT_GT(second, first);
  // Two starts give count 2 and the time of the later one. Played time stays 0 and the resume
  // point stays unset, since only save_progress moves those.
  EXPECT_EQ(f.item_state(f.item), "2/0/-/2000");
  EXPECT_EQ(f.text("SELECT group_concat(r,' ') FROM (SELECT id||':'||played_ms||':'||duration_ms "
                   "AS r FROM play_history WHERE media_id=" +
                   f.id(f.item) + " ORDER BY id)"),
            f.id(first) + ":1000:0 " + f.id(second) + ":2000:0");
  // The revision and updated_ms of the item stay.
  EXPECT_EQ(f.value("SELECT revision*10+updated_ms FROM media_item WHERE id=" + f.id(f.item)), 11);
}

TEST(RecordPlay, RefusesBadIdsAndCountsNothingForAnAbsentItem) {
  PlayFixture f;
  EXPECT_EQ(f.call("record_play", "{\"mediaId\":0}"), "err INVALID_MEDIA");
  EXPECT_EQ(f.call("record_play", "{\"mediaId\":-3}"), "err INVALID_MEDIA");
  // 999 is a well-formed id, so it passes the range check and fails at the lookup, with a code
  // other than that of 0 and -3.
  EXPECT_EQ(f.call("record_play", "{\"mediaId\":999}"), "err MEDIA_MISSING.item");
  EXPECT_EQ(f.call("record_play", "{}").rfind("err invalid args `mediaId`", 0), 0u);
  EXPECT_EQ(f.value("SELECT count(*) FROM play_history"), 0);
  // The sum covers both items of the fixture. It is 0 and not NULL because those rows exist.
  EXPECT_EQ(f.value("SELECT sum(play_count) FROM media_item"), 0);
}

TEST(SaveProgress, ChecksEveryRangeBeforeWriting) {
  PlayFixture f;
  // The sign of added carries the verdict: 0 is an accepted save that adds nothing, while -1
  // expects the error.
  struct Case {
    std::string args;
    int64_t added;  // -1: refused
  };
  const std::string m = "\"mediaId\":" + f.id(f.item);
  // One hour, 3600000 ms, is the largest accepted step and 0 the smallest. A negative resume point
  // refuses the save even with a good delta, and a media id of 0 gives INVALID_PROGRESS here, not
  // INVALID_MEDIA. The second case stores the resume point 0 that is read back after the loop, so
  // it has to come before the refused ones.
  const std::vector<Case> cases = {
      {"{" + m + ",\"playedDeltaMs\":3600000}", 3600000},
      {"{" + m + ",\"playedDeltaMs\":0,\"resumeMs\":0}", 0},
      {"{" + m + ",\"playedDeltaMs\":3600001}", -1},
      {"{" + m + ",\"playedDeltaMs\":-1}", -1},
      {"{" + m + ",\"playedDeltaMs\":5,\"resumeMs\":-1}", -1},
      {"{\"mediaId\":0,\"playedDeltaMs\":5}", -1},
  };
  int64_t total = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(f.call("save_progress", c.args), c.added >= 0 ? "ok null" : "err INVALID_PROGRESS")
        << c.args;
    // The clamp turns -1 into 0, so a refused case expects the old total: it stays 3600000 from
    // the first case to the last.
    total += std::max<int64_t>(c.added, 0);
    EXPECT_EQ(f.value("SELECT play_duration_ms FROM media_item WHERE id=" + f.id(f.item)), total);
  }
  // resumeMs 0 is a resume point of its own, kept by the refused saves.
  EXPECT_EQ(f.value("SELECT resume_ms FROM media_item WHERE id=" + f.id(f.item)), 0);
  // m alone holds a valid mediaId, so the missing delta is the first field that fails.
  EXPECT_EQ(f.call("save_progress", "{" + m + "}").rfind("err invalid args `playedDeltaMs`", 0),
            0u);
}

TEST(SaveProgress, AddsToTheItemAndItsOwnReceiptOnly) {
  PlayFixture f;
  const int64_t mine = f.play(f.item);
  const int64_t theirs = f.play(f.other);
  f.clock->set_ms(5000);
  EXPECT_EQ(f.call("save_progress", "{\"mediaId\":" + f.id(f.item) + ",\"playId\":" + f.id(mine) +
                                        ",\"resumeMs\":61000,\"playedDeltaMs\":10000}"),
            "ok null");
  // The delta is added, while the resume point and the time are replaced; the play count stays at
  // the 1 that play() left.
  EXPECT_EQ(f.item_state(f.item), "1/10000/61000/5000");
  EXPECT_EQ(f.value("SELECT duration_ms FROM play_history WHERE id=" + f.id(mine)), 10000);

  // Another item's receipt is left alone while this item still grows.
  f.clock->set_ms(6000);
  EXPECT_EQ(f.call("save_progress", "{\"mediaId\":" + f.id(f.item) + ",\"playId\":" + f.id(theirs) +
                                        ",\"resumeMs\":70000,\"playedDeltaMs\":500}"),
            "ok null");
  // 10000 + 500 = 10500: the time counts for the item although the receipt named belongs to the
  // other one.
  EXPECT_EQ(f.item_state(f.item), "1/10500/70000/6000");
  EXPECT_EQ(f.value("SELECT duration_ms FROM play_history WHERE id=" + f.id(theirs)), 0);
  EXPECT_EQ(f.value("SELECT duration_ms FROM play_history WHERE id=" + f.id(mine)), 10000);

  // No resume point (absent or null) clears it and still moves the time.
  f.clock->set_ms(7000);
  EXPECT_EQ(f.call("save_progress", "{\"mediaId\":" + f.id(f.item) + ",\"playedDeltaMs\":0}"),
            "ok null");
  EXPECT_EQ(f.item_state(f.item), "1/10500/-/7000");
  // Puts a resume point back, so that the explicit null of the next call has something to clear.
  // Without it the "-" expected below would already be there.
  f.call("save_progress", "{\"mediaId\":" + f.id(f.item) + ",\"playedDeltaMs\":0,\"resumeMs\":1}");
  EXPECT_EQ(f.call("save_progress", "{\"mediaId\":" + f.id(f.item) +
                                        ",\"playedDeltaMs\":0,\"resumeMs\":null,\"playId\":null}"),
            "ok null");
  EXPECT_EQ(f.item_state(f.item), "1/10500/-/7000");

  // An absent item is no error and changes nothing.
  EXPECT_EQ(f.call("save_progress",
                   "{\"mediaId\":999,\"playId\":" + f.id(mine) + ",\"playedDeltaMs\":9}"),
            "ok null");
  // The receipt exists but belongs to another item than 999, so the 9 ms are not added to it.
  EXPECT_EQ(f.value("SELECT duration_ms FROM play_history WHERE id=" + f.id(mine)), 10000);
}

TEST(SetSubtitleOffset, StoresOffsetsWithinThirtySeconds) {
  PlayFixture f;
  struct Case {
    int64_t media;
    int64_t offset;
    bool accepted;
  };
  // Both bounds are inclusive: 30000 passes and 30001 does not. Bad media ids share the error code
  // of bad offsets. The well-formed but absent 999 answers ok, and its offset 100 must not reach
  // the fixture's item.
  const std::vector<Case> cases = {
      {f.item, -30000, true},  {f.item, 30000, true}, {f.item, 0, true}, {f.item, 30001, false},
      {f.item, -30001, false}, {0, 100, false},       {-1, 0, false},    {999, 100, true},
  };
  int64_t last = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(f.call("set_subtitle_offset",
                     "{\"mediaId\":" + f.id(c.media) + ",\"offsetMs\":" + f.id(c.offset) + "}"),
              c.accepted ? "ok null" : "err INVALID_SUBTITLE_OFFSET")
        << c.media << " " << c.offset;
    // Only an accepted case for this item moves the expected value. It goes -30000, 30000, 0 and
    // then stays 0 through the refused cases and the absent item.
    if (c.accepted && c.media == f.item) last = c.offset;
    EXPECT_EQ(f.value("SELECT subtitle_offset_ms FROM media_item WHERE id=" + f.id(f.item)), last);
  }
  // Packs two columns into one number: revision 1 and updated_ms 1 read as 11. A bumped revision
  // alone would give 21.
  EXPECT_EQ(f.value("SELECT revision*10+updated_ms FROM media_item WHERE id=" + f.id(f.item)), 11);
}

TEST(PlayHistory, DeletingTheItemDeletesItsReceipts) {
  PlayFixture f;
  f.play(f.item);
  f.play(f.item);
  f.play(f.other);
  // Only media_item is named in the delete, so the two receipts of this item have to go along with
  // it; the one left of three is the other item's.
  testing::exec_write(f.storage, "DELETE FROM media_item WHERE id=" + f.id(f.item));
  EXPECT_EQ(f.value("SELECT count(*) FROM play_history"), 1);
}

}  // namespace
}  // namespace corvale::commands
