// set_favorite and set_works_favorite through the dispatcher: their
// arguments, answers and published progress.
#include <gtest/gtest.h>

#include "tags_test_support.h"

namespace corvale::commands {
namespace {

using testing::TagsFixture;

// `count` media items of `work_id` with the flag `favorite`, each at
// revision 1 and updated_ms 1.
void add_media(TagsFixture& f, int64_t work_id, int count, bool favorite = false) {
  // The recursive query yields 1 to `count`, so one statement inserts them all. Its first row
  // comes before the limit is tested, so a count of 0 would still insert one item. The revision is
  // not listed and comes from the column's default.
  testing::exec_write(
      f.storage,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
          std::to_string(count) +
          ") INSERT INTO media_item(work_id,kind,title,normalized_title,favorite,created_ms,"
          "updated_ms) SELECT " +
          std::to_string(work_id) + ",'audio','t','t'," + (favorite ? "1" : "0") + ",1,1 FROM n");
}

// `ids` goes into the array as it stands, so a test can send an empty list, duplicates, zero or
// negative ids.
std::string works_args(const std::string& ids, bool favorite = true) {
  return "{\"workIds\":[" + ids + "],\"favorite\":" + (favorite ? "true" : "false") + "}";
}

TEST(SetFavorite, RaisesTheRevisionEvenWhenTheFlagAlreadyHasTheValue) {
  TagsFixture f;
  const int64_t media = f.media(testing::insert_work(f.storage, "W"));
  f.clock->set_ms(5000);
  const uint64_t before = f.published();

  const std::string args = "{\"mediaId\":" + std::to_string(media) + ",\"favorite\":false}";
  EXPECT_EQ(f.call("set_favorite", args), "ok null");
  // Packs three columns into one number: flag 0, revision 2 and time 5000 give 25000. The parts
  // stay apart while the time is below 10000 and the revision below 100. The query has no WHERE,
  // so it relies on the table holding a single item.
  EXPECT_EQ(f.value("SELECT favorite*1000000+revision*10000+updated_ms FROM media_item"),
            0 * 1000000 + 2 * 10000 + 5000);
  EXPECT_EQ(f.published(), before + 1);

  f.clock->set_ms(6000);
  EXPECT_EQ(f.call("set_favorite", "{\"mediaId\":" + std::to_string(media) + ",\"favorite\":true}"),
            "ok null");
  EXPECT_EQ(f.value("SELECT favorite*1000000+revision*10000+updated_ms FROM media_item"),
            1 * 1000000 + 3 * 10000 + 6000);
  EXPECT_EQ(f.published(), before + 2);

  // A clock before 1970 stamps 0.
  f.clock->set_ms(-5);
  EXPECT_EQ(f.call("set_favorite", args), "ok null");
  EXPECT_EQ(f.value("SELECT updated_ms FROM media_item"), 0);
}

TEST(SetFavorite, AnIdThatNamesNoItemChangesNothing) {
  TagsFixture f;
  f.media(std::nullopt);
  const uint64_t before = f.published();
  for (const char* id : {"999", "0", "-1"})
    EXPECT_EQ(f.call("set_favorite", std::string("{\"mediaId\":") + id + ",\"favorite\":true}"),
              "err MEDIA_MISSING")
        << id;
  // Flag 0 plus revision 1: the one existing item kept both.
  EXPECT_EQ(f.value("SELECT favorite+revision FROM media_item"), 1);
  EXPECT_EQ(f.published(), before);
  // Leaving out `favorite` is an argument error that names the field, not a silent default.
  EXPECT_EQ(f.call("set_favorite", "{\"mediaId\":1}").rfind("err invalid args `favorite`", 0), 0u);
}

TEST(SetWorksFavorite, BadListsAreRefusedBeforeAnyWrite) {
  TagsFixture f;
  const int64_t work = testing::insert_work(f.storage, "W");
  add_media(f, work, 3);
  std::string many;
  // The 501 entries alternate between just two ids. A limit applied after removing duplicates
  // would see two and let the list pass, so this pins the limit to the raw length.
  for (int i = 0; i < 501; ++i) many += (i ? "," : "") + std::to_string(i % 2 ? work : work + 1);
  const uint64_t before = f.published();
  // The third list starts with a valid work: one bad id refuses the whole list, so that work's
  // items stay unchanged too.
  for (const std::string& ids :
       std::vector<std::string>{"", many, std::to_string(work) + ",0", "-3"})
    EXPECT_EQ(f.call("set_works_favorite", works_args(ids)), "err INVALID_WORKS");
  // Three items at flag 0 and revision 1 sum to 3; a single changed item would raise the sum.
  EXPECT_EQ(f.value("SELECT sum(favorite)+sum(revision) FROM media_item"), 3);
  EXPECT_EQ(f.published(), before);
}

TEST(SetWorksFavorite, ChangesOnlyItemsWhoseFlagDiffersWithOneTimeStamp) {
  TagsFixture f;
  const int64_t work = testing::insert_work(f.storage, "W");
  const int64_t other = testing::insert_work(f.storage, "Other");
  add_media(f, work, 3);
  add_media(f, work, 2, /*favorite=*/true);
  add_media(f, other, 2);
  f.clock->set_ms(7000);
  const uint64_t before = f.published();

  const std::string w = std::to_string(work);
  // The work is named twice and 999 does not exist. Its three unflagged items are counted once,
  // and the revision of 2 checked below shows they were not written twice.
  EXPECT_EQ(f.call("set_works_favorite", works_args(w + "," + w + ",999")), "ok 3");
  EXPECT_EQ(f.published(), before + 1);
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE work_id=" + w +
                    " AND favorite=1 AND revision=2 AND updated_ms=7000"),
            3);
  // Already favourite: untouched; the other work: untouched.
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE revision=1 AND updated_ms=1"), 4);

  // Works that are missing or already all at the value: 0, still published.
  EXPECT_EQ(f.call("set_works_favorite", works_args(w)), "ok 0");
  EXPECT_EQ(f.call("set_works_favorite", works_args("12345")), "ok 0");
  EXPECT_EQ(f.published(), before + 3);
}

// 700 items make a batch of 500 and one of 200. The failing item undoes its whole batch, so the
// 199 others in it stay unflagged as well, while the first 500 remain. No progress is published
// even though those rows changed.
TEST(SetWorksFavorite, AFailedBatchEndsTheCallAndPublishesNothing) {
  TagsFixture f;
  const int64_t work = testing::insert_work(f.storage, "W");
  add_media(f, work, 700);
  // The second batch reaches the item with the highest id and fails there.
  testing::exec_write(f.storage,
                      "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF favorite ON media_item "
                      "WHEN old.id=(SELECT max(id) FROM media_item) "
                      "BEGIN SELECT RAISE(ABORT,'refused'); END");
  // A TEMP trigger exists only on the connection that created it, so the test depends on the
  // command writing through the same connection as exec_write.
  const uint64_t before = f.published();
  const std::string answer = f.call("set_works_favorite", works_args(std::to_string(work)));
  EXPECT_EQ(answer.rfind("err STORAGE_ERROR: ", 0), 0u) << answer;
  // The trigger's own message must reach the caller, which shows that the call failed on the
  // planted error and not on another one.
  EXPECT_NE(answer.find("refused"), std::string::npos) << answer;
  EXPECT_EQ(f.published(), before);
  // The first batch stays committed.
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE favorite=1"), 500);
}

}  // namespace
}  // namespace corvale::commands
