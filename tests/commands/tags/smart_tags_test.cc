// list_smart_tags: which (media item, tag) pairs count, the counts, the
// order and the cut, on the catalogue the command reads.
#include "catalog/smart_tags.h"

#include <gtest/gtest.h>

#include "tags_test_support.h"

namespace corvale::commands {
using catalog::kSmartTagsLease;
using catalog::list_smart_tags_db;
using catalog::SmartTag;

namespace {

using testing::TagsFixture;

// Calls the catalogue query directly, without the dispatcher. The lease is kept in a local because
// the connection is borrowed from it and must stay leased until the rows are read.
std::vector<SmartTag> smart_tags(TagsFixture& f) {
  auto lease = storage::lease_read_connection(f.storage.read_pool(), kSmartTagsLease);
  return list_smart_tags_db(lease.value().connection()).value();
}

// "id:works/media" of each listed tag, in order.
std::string listed(TagsFixture& f) {
  // A tag 7 on two works and three items reads "7:2/3", entries are separated by one space, and an
  // empty list gives "".
  std::string out;
  for (const SmartTag& t : smart_tags(f))
    out += (out.empty() ? "" : " ") + std::to_string(t.id) + ":" + std::to_string(t.work_count) +
           "/" + std::to_string(t.media_count);
  return out;
}

TEST(ListSmartTags, AnswersTheTagsAsJson) {
  TagsFixture f;
  // With no tags the answer is an empty array, not null.
  EXPECT_EQ(f.call("list_smart_tags"), "ok []");
  const int64_t media = f.media(testing::insert_work(f.storage, "W"));
  const int64_t rain = f.tag("user", "rain");
  f.decide(media, rain, true);
  EXPECT_EQ(f.call("list_smart_tags"),
            "ok [{\"id\":" + std::to_string(rain) +
                ",\"name\":\"rain\",\"work_count\":1,\"media_count\":1}]");
}

TEST(ListSmartTags, KeepsTwelveOrderedByWorksThenMediaThenId) {
  TagsFixture f;
  std::vector<int64_t> works, media;
  for (int i = 0; i < 3; ++i) works.push_back(testing::insert_work(f.storage, "W"));
  for (int i = 0; i < 3; ++i) media.push_back(f.media(works[i]));
  media.push_back(f.media(works[0]));  // a second item of work 0
  std::vector<int64_t> tags;
  // All 13 tags share one name, so the name cannot decide the order. The busiest tags are created
  // last and have the highest ids, so sorting by id alone would put them at the end.
  for (int i = 0; i < 13; ++i) tags.push_back(f.tag("user", "t"));
  // Tag 12 on three works; tag 11 on two works and three items; tag 10 on
  // two works and two items; every other tag on one item of one work.
  for (int w = 0; w < 3; ++w) f.decide(media[w], tags[12], true);
  // Items 0, 1 and 3 belong to works 0, 1 and 0: three items but two works. Tag 10 has two works
  // as well, so only the item count places tag 11 ahead of it.
  for (int m : {0, 1, 3}) f.decide(media[m], tags[11], true);
  for (int m : {0, 1}) f.decide(media[m], tags[10], true);
  for (int i = 0; i < 10; ++i) f.decide(media[2], tags[i], true);

  std::string want = std::to_string(tags[12]) + ":3/3 " + std::to_string(tags[11]) + ":2/3 " +
                     std::to_string(tags[10]) + ":2/2";
  // Three places are taken, so nine of the ten tied tags fit. The lowest ids win and tags[9] is
  // the one cut.
  for (int i = 0; i < 9; ++i) want += " " + std::to_string(tags[i]) + ":1/1";
  EXPECT_EQ(listed(f), want);
}

TEST(ListSmartTags, CutsNamesToTheirFirst128Characters) {
  TagsFixture f;
  const int64_t media = f.media(testing::insert_work(f.storage, "W"));
  std::string name;
  for (int i = 0; i < 129; ++i) name += "雨";
  f.decide(media, f.tag("user", name), true);
  const std::vector<SmartTag> rows = smart_tags(f);
  ASSERT_EQ(rows.size(), 1u);
  // The character takes three bytes in UTF-8, so 129 of them are 387 bytes and the kept 128 are
  // 384. A cut at 128 bytes would land inside the 43rd character.
  EXPECT_EQ(rows[0].name, name.substr(0, 128 * 3));
}

// Each case runs on its own catalogue with one tag, whose id is 1. An accepted decision counts for
// a `user` tag but not for `wd14` or `siglip`; a finding counts for `transcript` but not for
// `wd14`. The item also needs a work and a present primary file.
TEST(ListSmartTags, CountsOnlyTagsInUseOnCountedItems) {
  struct Case {
    const char* what;
    std::function<void(TagsFixture&, int64_t media, int64_t work)> setup;
    // Namespace the tag is created in; the same setup can count in one namespace and not in
    // another.
    const char* ns;
    bool counted;
  };
  const std::vector<Case> cases = {
      {"accepted user tag", [](auto& f, int64_t m, int64_t) { f.decide(m, 1, true); }, "user",
       true},
      {"rejected user tag", [](auto& f, int64_t m, int64_t) { f.decide(m, 1, false); }, "user",
       false},
      {"accepted wd14 tag", [](auto& f, int64_t m, int64_t) { f.decide(m, 1, true); }, "wd14",
       false},
      {"accepted siglip tag", [](auto& f, int64_t m, int64_t) { f.decide(m, 1, true); }, "siglip",
       false},
      {"suggested finding", [](auto& f, int64_t m, int64_t) { f.finding(m, 1, "suggested"); },
       "transcript", true},
      {"accepted finding", [](auto& f, int64_t m, int64_t) { f.finding(m, 1, "accepted"); },
       "transcript", true},
      {"finding of another namespace", [](auto& f, int64_t m, int64_t) { f.finding(m, 1); }, "wd14",
       false},
      {"finding of an inactive run",
       [](auto& f, int64_t m, int64_t) { f.finding(m, 1, "accepted", false); }, "transcript",
       false},
      {"finding of an older revision",
       [](auto& f, int64_t m, int64_t) { f.finding(m, 1, "accepted", true, true); }, "transcript",
       false},
      {"finding rejected on the item",
       [](auto& f, int64_t m, int64_t) {
         // This finding would count by itself, as the next case shows, so the rejection is what
         // removes the tag.
         f.finding(m, 1);
         f.decide(m, 1, false);
       },
       "transcript", false},
      {"finding rejected on another item",
       [](auto& f, int64_t m, int64_t w) {
         // The rejection goes to a second item of the same work. The tag stays at one work and one
         // item, so a rejection holds for its own item and not for the whole work.
         f.finding(m, 1);
         f.decide(f.media(w), 1, false);
       },
       "transcript", true},
      {"primary file missing",
       [](auto& f, int64_t, int64_t w) { f.decide(f.media(w, "missing"), 1, true); }, "user",
       false},
      {"primary file unreadable",
       [](auto& f, int64_t, int64_t w) { f.decide(f.media(w, "unreadable"), 1, true); }, "user",
       false},
      {"only a present file that is not primary",
       [](auto& f, int64_t, int64_t w) { f.decide(f.media(w, "present", false), 1, true); }, "user",
       false},
      {"item without a work",
       [](auto& f, int64_t, int64_t) { f.decide(f.media(std::nullopt), 1, true); }, "user", false},
  };
  for (const Case& c : cases) {
    TagsFixture f;
    const int64_t work = testing::insert_work(f.storage, "W");
    // Cases about files or about a missing work ignore this item and put the tag on one they add
    // themselves.
    const int64_t media = f.media(work);
    // The setups name the tag by the literal id 1, so the test stops here if the catalogue hands
    // out another id.
    ASSERT_EQ(f.tag(c.ns, "t"), 1);
    c.setup(f, media, work);
    // A counted tag is on exactly one item of one work, hence "1:1/1"; otherwise the list is
    // empty.
    EXPECT_EQ(listed(f), c.counted ? "1:1/1" : "") << c.what;
  }
}

TEST(ListSmartTags, AnItemWithADecisionAndFindingsCountsOnce) {
  TagsFixture f;
  const int64_t work = testing::insert_work(f.storage, "W");
  const int64_t a = f.media(work), b = f.media(work);
  const int64_t tag = f.tag("transcript", "whisper");
  f.decide(a, tag, true);
  f.finding(a, tag, "accepted");
  f.finding(a, tag, "suggested");
  f.finding(b, tag);
  // Item `a` has a decision and two findings, item `b` one finding. Counting rows would give four;
  // counting distinct items gives two, both in one work.
  EXPECT_EQ(listed(f), std::to_string(tag) + ":1/2");

  // Rejected where it was its only item: the tag leaves the list.
  const int64_t lone = f.tag("transcript", "lone");
  f.finding(b, lone);
  EXPECT_EQ(listed(f), std::to_string(tag) + ":1/2 " + std::to_string(lone) + ":1/1");
  // Uses the real command instead of the fixture's `decide`, so the list is checked against what
  // set_tag_decision stores.
  EXPECT_EQ(f.call("set_tag_decision", "{\"mediaId\":" + std::to_string(b) + ",\"tagId\":" +
                                           std::to_string(lone) + ",\"accepted\":false}"),
            "ok null");
  // Item `b` still counts for the first tag: the rejection covers only the pair of this item and
  // the `lone` tag.
  EXPECT_EQ(listed(f), std::to_string(tag) + ":1/2");
}

}  // namespace
}  // namespace corvale::commands
