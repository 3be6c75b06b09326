// add_work_tags and remove_work_tag: the ids and names they take, the tags
// the names resolve to, the decisions they write and count, the chunks,
// and the evidence a removal rejects.
#include "organize/store/work_tags.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "organizer_test_support.h"
#include "storage/tag_generation.h"
#include "support/ticking_clock.h"

namespace corvale::commands {
using organize::kept_tag_names;
using organize::taken_work_ids;

namespace {

using testing::exec_write;
using testing::OrganizerFixture;
using testing::repeat;
using testing::id_list;
using testing::quoted;

// Builds a JSON array by hand, with the comma put before each name but the first, so an empty list
// gives "[]". The names themselves go through quoted.
std::string name_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + quoted(names[i]);
  return out + "]";
}

// Sends both commands as JSON text through the fixture's call, so the tests compare whole answers:
// "ok" with the number of decisions written, or "err" with a code.
struct TagsFixture : OrganizerFixture {
  using OrganizerFixture::OrganizerFixture;
  // Names and ids are passed on unfiltered, blanks, zeros and repeats included, since how the
  // command treats them is what the tests check.
  std::string add(const std::vector<int64_t>& ids, const std::vector<std::string>& names) {
    return call("add_work_tags",
                "{\"workIds\":" + id_list(ids) + ",\"names\":" + name_list(names) + "}");
  }
  std::string remove(const std::vector<int64_t>& ids, int64_t tag_id) {
    return call("remove_work_tag",
                "{\"workIds\":" + id_list(ids) + ",\"tagId\":" + std::to_string(tag_id) + "}");
  }
  int64_t tags() { return value("SELECT count(*) FROM tag"); }
  // The number of the work's decisions for the tag with `accepted`.
  int64_t decisions(int64_t work_id, int64_t tag_id, int accepted) {
    // Decisions are stored per media item, not per work, so the join to media_item is what ties
    // them to a work. A work with three items can hold up to three for one tag.
    return value("SELECT count(*) FROM manual_tag mt JOIN media_item m ON m.id=mt.media_id "
                 "WHERE m.work_id=" +
                 std::to_string(work_id) + " AND mt.tag_id=" + std::to_string(tag_id) +
                 " AND mt.accepted=" + std::to_string(accepted));
  }
  // `n` works of `media` media items each; their ids.
  std::vector<int64_t> works(int n, int media = 1) {
    // The highest id so far, or 0 in an empty table. It must be read before the insert, because
    // the media insert and the returned ids both start just above it.
    const int64_t before = value("SELECT coalesce(max(id),0) FROM work");
    // The recursive part counts from 1 to n. Its first row is produced whatever n is, so n must be
    // at least 1 for the rows to match the returned ids.
    exec_write(storage,
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                   std::to_string(n) + ") INSERT INTO work(title) SELECT 'W'||i FROM n;");
    // Pairs each new work with each number from 1 to media, so works(65, 10) makes 650 items. The
    // bound on id keeps works made earlier from getting more media.
    exec_write(storage,
               "WITH RECURSIVE m(j) AS (SELECT 1 UNION ALL SELECT j+1 FROM m WHERE j<" +
                   std::to_string(media) +
                   ") INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,"
                   "updated_ms) SELECT id,'audio','t','t',1,1 FROM work, m WHERE id>" +
                   std::to_string(before));
    // Counts on the new rows having taken consecutive ids after the earlier maximum; the ids are
    // computed here, not read back.
    std::vector<int64_t> ids;
    for (int i = 1; i <= n; ++i) ids.push_back(before + i);
    return ids;
  }
};

TEST(WorkTagLists, IdsAboveZeroInOrderWithRepeatsAndTheFirstSixteenNames) {
  // Zero and negative ids are dropped, while the order and the repeated 3 stay. A repeated work is
  // applied and counted again, so the repeats matter.
  EXPECT_EQ(taken_work_ids({3, 0, -1, 3, 2}), (std::vector<int64_t>{3, 3, 2}));
  // With -5 in front there are 5002 entries. Dropping it first leaves 5001, cut to 5000; cutting
  // first would leave only 4999, so the size also proves the order of the two steps.
  std::vector<int64_t> many(5001, 7);
  many.insert(many.begin(), -5);
  EXPECT_EQ(taken_work_ids(many).size(), 5000u);

  // With too_long set, the whole call must fail and kept is not looked at.
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> kept;  // when accepted
    bool too_long = false;
  };
  // Ends up with 33 entries: sixteen names, a blank after each, and one overlong name at the end.
  std::vector<std::string> seventeen;
  for (int i = 0; i < 16; ++i) {
    seventeen.push_back("n" + std::to_string(i));
    seventeen.push_back("  ");  // blanks do not use up the sixteen
  }
  // At 65 letters this would fail the list if it were checked. It is the seventeenth name that is
  // not blank, so it must never be reached.
  seventeen.push_back(repeat("x", 65));
  // Leaves n0 to n15 in order: the overlong last entry is cut off first, then the blanks are
  // erased.
  std::vector<std::string> sixteen_kept(seventeen.begin(), seventeen.end() - 1);
  std::erase(sixteen_kept, std::string("  "));
  // The limit counts characters, not bytes: 64 kana take 192 bytes in UTF-8 and still pass.
  // Trimming covers the ideographic space U+3000 as well as ASCII blanks, and comes before the
  // length check.
  const std::vector<Case> cases = {
      {"trimmed, blanks dropped", {" Rain ", "", "\u3000", "\tSky\u3000"}, {"Rain", "Sky"}},
      {"64 letters", {repeat("a", 64)}, {repeat("a", 64)}},
      {"64 kana", {repeat("あ", 64)}, {repeat("あ", 64)}},
      {"blanks around do not count", {"\u3000 " + repeat("a", 64) + "\u3000"}, {repeat("a", 64)}},
      {"65 letters", {"ok", repeat("a", 65)}, {}, true},
      {"a 17th name is ignored even when too long", seventeen, sixteen_kept},
  };
  for (const Case& c : cases) {
    auto got = kept_tag_names(c.names);
    if (c.too_long) {
      ASSERT_FALSE(got.ok()) << c.what;
      // One overlong name refuses the list as a whole; the valid "ok" before it is not returned.
      EXPECT_EQ(got.error(), "NAME_TOO_LONG");
    } else {
      ASSERT_TRUE(got.ok()) << c.what;
      EXPECT_EQ(*got, c.kept) << c.what;
    }
  }
}

TEST(AddWorkTags, NoWorkRunsNoStepButStillPublishes) {
  TagsFixture f;
  const uint64_t generation = storage::tag_generation();
  // An empty list and a list holding only unusable ids must behave alike, since nothing is left of
  // the second after filtering.
  for (const std::vector<int64_t>& ids : {std::vector<int64_t>{}, std::vector<int64_t>{0, -3}}) {
    const uint64_t published = f.published();
    EXPECT_EQ(f.add(ids, {"New"}), "ok 0") << id_list(ids);
    // A successful call publishes exactly once even when it wrote nothing.
    EXPECT_EQ(f.published(), published + 1);
  }
  // The name "New" was valid, yet no tag was made for it: tags are not created when there is no
  // work to put them on.
  EXPECT_EQ(f.tags(), 0);
  EXPECT_EQ(storage::tag_generation(), generation);
}

TEST(AddWorkTags, NoNameStillMovesTheRevisions) {
  TagsFixture f;
  const int64_t w = f.work_with_media(2);
  // No names at all, and names that are blank once trimmed, must give the same result.
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{}, std::vector<std::string>{" ", "\u3000"}}) {
    const int64_t revisions = f.revisions(w);
    const uint64_t published = f.published();
    EXPECT_EQ(f.add({w}, names), "ok 0");
    // revisions adds up the work's media items, so two items going up by one each make 2.
    EXPECT_EQ(f.revisions(w), revisions + 2);
    EXPECT_EQ(f.published(), published + 1);
  }
  EXPECT_EQ(f.value("SELECT count(*) FROM manual_tag"), 0);
  // Both items also carry the clock's time as their update time, although no decision was stored
  // for them.
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE updated_ms=" +
                    std::to_string(f.clock->now_ms())),
            2);
}

TEST(AddWorkTags, NamesResolveToTheTagOfTheirKey) {
  TagsFixture f;
  const int64_t w = f.work_with_media(3);
  // Three tags that exist beforehand in different namespaces; which of them a typed name may reuse
  // is decided by the namespace.
  const int64_t genre = f.tag("genre", "healing", "Healing");
  const int64_t wd14 = f.tag("wd14", "forest", "forest");
  const int64_t siglip = f.tag("siglip", "beach", "beach");

  // A new key: a user tag shown as typed; the same key in other case finds it.
  EXPECT_EQ(f.add({w}, {"Ambient"}), "ok 3");
  // The tag with the highest id is the newest. Its key is in lower case while its display name
  // keeps the capital that was typed.
  EXPECT_EQ(f.text("SELECT namespace||'|'||canonical_key||'|'||display_name FROM tag WHERE id="
                   "(SELECT max(id) FROM tag)"),
            "user|ambient|Ambient");
  const int64_t ambient = f.value("SELECT max(id) FROM tag");
  EXPECT_EQ(f.add({w}, {"AMBIENT"}), "ok 3");
  // An unchanged highest id shows that the second spelling created no tag.
  EXPECT_EQ(f.value("SELECT max(id) FROM tag"), ambient);
  // Still three decisions after two calls: adding the tag again updates the rows of the three
  // items instead of adding more.
  EXPECT_EQ(f.decisions(w, ambient, 1), 3);

  // A genre tag's key tags with the genre tag.
  EXPECT_EQ(f.add({w}, {"HEALING"}), "ok 3");
  EXPECT_EQ(f.decisions(w, genre, 1), 3);
  EXPECT_EQ(f.value("SELECT max(id) FROM tag"), ambient);

  // Keys that only image-model tags hold make user tags.
  EXPECT_EQ(f.add({w}, {"Forest", "beach"}), "ok 6");
  // The three are ambient, forest and beach; the last two were created although tags with the same
  // keys exist under wd14 and siglip.
  EXPECT_EQ(f.value("SELECT count(*) FROM tag WHERE namespace='user'"), 3);
  EXPECT_EQ(f.decisions(w, wd14, 1) + f.decisions(w, siglip, 1), 0);
  // Two new tags on three items each make 6.
  EXPECT_EQ(f.tagged(w, "user", "forest") + f.tagged(w, "user", "beach"), 6);
}

TEST(AddWorkTags, CountsEveryDecisionOfEveryNameAndRepeatedWork) {
  TagsFixture f;
  const int64_t w = f.work_with_media(3);
  const int64_t other = f.work_with_media(1);
  // Rain and rain are one tag, applied twice.
  EXPECT_EQ(f.add({w}, {"Rain", "rain"}), "ok 6");
  EXPECT_EQ(f.value("SELECT count(*) FROM tag"), 1);
  EXPECT_EQ(f.value("SELECT count(*) FROM manual_tag"), 3);

  const int64_t revisions = f.revisions(w);
  // The work listed twice counts twice: 3 + 1 + 3 = 7.
  EXPECT_EQ(f.add({w, other, w}, {"Sky"}), "ok 7");
  // Each of the three items is revised once for each time its work is listed, hence 2 * 3.
  EXPECT_EQ(f.revisions(w), revisions + 2 * 3);
  // An id that names no work counts nothing and fails nothing.
  EXPECT_EQ(f.add({999}, {"Sky"}), "ok 0");
}

TEST(AddWorkTags, WritesOneTransactionPerSixtyFourWorksAndTakesFiveThousand) {
  TagsFixture f;
  // One more work than a request takes, so the last id shows what happens beyond the limit.
  const std::vector<int64_t> ids = f.works(5001);
  struct Case {
    size_t works;
    std::string answer;
    uint64_t chunks;
  };
  // Chunks are the works divided by 64, rounded up: 65 gives 2, and 5001 is first cut to 5000,
  // which gives 78 full chunks and one of 8 works.
  const std::vector<Case> cases = {{64, "ok 64", 1}, {65, "ok 65", 2}, {5001, "ok 5000", 79}};
  for (const Case& c : cases) {
    const std::vector<int64_t> some(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(c.works));
    const uint64_t generation = storage::tag_generation();
    EXPECT_EQ(f.add(some, {"Rain"}), c.answer) << c.works;
    // The tag generation goes up once for each committed chunk, which makes it the way to count
    // transactions from outside.
    EXPECT_EQ(storage::tag_generation(), generation + c.chunks) << c.works;
  }
  // The three calls overlap on the same first works, so their decisions fall on the same rows and
  // the total is 5000, not 64 + 65 + 5000.
  EXPECT_EQ(f.value("SELECT count(*) FROM manual_tag"), 5000);
  // The 5001st work was never touched: its item still has the revision it was created with.
  EXPECT_EQ(f.value("SELECT revision FROM media_item WHERE work_id=" + std::to_string(ids.back())),
            1);
}

// A chunk whose write overruns its budget is rolled back and sent again in
// halves; the request then ends as an unsplit one would, with every decision
// written once. The clock moves for the first write only (its thousands of
// upserts read it far more than 50 times), then stands still.
TEST(AddWorkTags, AChunkPastItsBudgetIsSentAgainInHalves) {
  // The test keeps its own pointer to the clock it hands to the fixture, so that it can freeze the
  // clock later.
  auto clock = std::make_shared<corvale::testing::FreezingClock>();
  TagsFixture f(clock);
  // Splits into chunks of 64 works and 1. The first holds 64 * 10 * 4 = 2560 decisions.
  const std::vector<int64_t> ids = f.works(65, 10);
  const uint64_t generation = storage::tag_generation();
  // Set only after the works exist, so that the setup's own writes do not use up the readings
  // before the freeze.
  clock->freeze_after(60);
  ::testing::internal::CaptureStderr();
  const std::string answer = f.add(ids, {"Rain", "Sea", "Sky", "Wind"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Makes sure the overrun really took place; the total in the answer alone would be the same
  // without a split.
  EXPECT_NE(log.find("transaction ran past its 50ms budget; rolled back"), std::string::npos)
      << "no write overran, so nothing was split";
  // 65 works * 10 items * 4 names: the rolled-back attempt adds nothing to the count.
  EXPECT_EQ(answer, "ok 2600");
  // 32, 32 and 1 works committed, after the first 64 were rolled back.
  EXPECT_EQ(storage::tag_generation(), generation + 3);
  EXPECT_EQ(f.value("SELECT count(*) FROM manual_tag WHERE accepted=1"), 2600);
  EXPECT_EQ(f.value("SELECT count(*) FROM tag"), 4);
  // Each media item was revised once (from 1), none twice by the rolled-back write.
  EXPECT_EQ(f.value("SELECT count(*) FROM media_item WHERE revision<>2"), 0);
}

TEST(AddWorkTags, AFailingChunkKeepsTheEarlierOnesAndPublishesNothing) {
  TagsFixture f;
  // One work more than a chunk holds, so the last one is alone in the second transaction.
  const std::vector<int64_t> ids = f.works(65);
  // The second chunk's only work refuses every new decision.
  exec_write(f.storage,
             "CREATE TRIGGER refuse BEFORE INSERT ON manual_tag WHEN (SELECT work_id FROM "
             "media_item WHERE id=NEW.media_id)=" +
                 std::to_string(ids.back()) + " BEGIN SELECT RAISE(ABORT,'refused'); END");
  const uint64_t published = f.published();
  EXPECT_EQ(f.add(ids, {"Rain"}), "err STORAGE_ERROR: SQLite: refused");
  // No publish for the failed request, although its first chunk is stored and stays stored.
  EXPECT_EQ(f.published(), published);
  EXPECT_EQ(f.value("SELECT count(*) FROM manual_tag"), 64);
  // The failing chunk was rolled back as a whole, so the last work's item was not revised either.
  EXPECT_EQ(f.value("SELECT revision FROM media_item WHERE work_id=" + std::to_string(ids.back())),
            1);
}

TEST(RemoveWorkTag, RefusesTagIdsBelowOneBeforeLookingAtTheWorks) {
  TagsFixture f;
  const int64_t w = f.work_with_media(1);
  // The empty list matters: with no work to process, only a check made up front can still give the
  // error.
  for (const std::string& ids : {std::string("[]"), "[" + std::to_string(w) + "]"})
    for (const char* tag : {"0", "-1"})
      EXPECT_EQ(f.call("remove_work_tag",
                       "{\"workIds\":" + ids + ",\"tagId\":" + tag + "}"),
                "err INVALID_ID");
  EXPECT_EQ(f.revisions(w), 1);
}

TEST(RemoveWorkTag, RecordsTheRemovalOnEveryMediaItemAndAddingAgainRestoresIt) {
  TagsFixture f;
  const int64_t w = f.work_with_media(3);
  const int64_t rain = f.tag("user", "rain", "Rain");
  // Gives just one of the three items an accepted decision, so the removal meets both an existing
  // row and missing ones.
  exec_write(f.storage, "INSERT INTO manual_tag SELECT id," + std::to_string(rain) +
                            ",1,1 FROM media_item WHERE work_id=" + std::to_string(w) + " LIMIT 1");
  // One item had the tag, two never did: all three are counted.
  EXPECT_EQ(f.remove({w}, rain), "ok 3");
  // The items without a decision got one too, with accepted at 0, so a removal is stored as a
  // decision and not as a deleted row.
  EXPECT_EQ(f.decisions(w, rain, 0), 3);
  // Three items, each revised from 1 to 2.
  EXPECT_EQ(f.revisions(w), 6);
  // Removing what is already removed still counts, and the repeated work counts twice: 3 + 3.
  EXPECT_EQ(f.remove({w, w}, rain), "ok 6");
  EXPECT_EQ(f.add({w}, {"rain"}), "ok 3");
  // Adding turns the same rows back to accepted, and the name found the existing tag instead of
  // making a second one.
  EXPECT_EQ(f.decisions(w, rain, 1), 3);
  EXPECT_EQ(f.value("SELECT count(*) FROM tag"), 1);
}

TEST(RemoveWorkTag, RejectsOnlyThatWorksAcceptedEvidenceOfAGenreOrLanguageTag) {
  TagsFixture f;
  const int64_t w = f.work_with_media(1);
  const int64_t other = f.work_with_media(1);
  const int64_t genre = f.tag("genre", "rain", "Rain");
  const int64_t user = f.tag("user", "sea", "Sea");
  // The evidence rows differ from this one in a single respect each, such as kind, work or key, so
  // that each condition of the rejection is tested separately.
  const int64_t accepted = f.evidence(w, "genre", "Rain", "rain", "accepted");
  const int64_t as_language = f.evidence(w, "language", "rain", "rain", "accepted");
  const int64_t person_row = f.evidence(w, "voice_actor", "Rain", "rain", "accepted");
  const int64_t others = f.evidence(other, "genre", "Rain", "rain", "accepted");
  // Has the key of the user tag but is a genre row, so only the tag's own namespace can save it
  // from rejection.
  const int64_t user_row = f.evidence(w, "genre", "Sea", "sea", "accepted");
  f.evidence(w, "genre", "Rainy", "rainy", "suggested");

  EXPECT_EQ(f.remove({w}, genre), "ok 1");
  EXPECT_EQ(f.remove({w}, user), "ok 1");
  auto status = [&](int64_t id) {
    return f.text("SELECT status FROM work_evidence WHERE id=" + std::to_string(id));
  };
  EXPECT_EQ(status(accepted), "rejected");
  // The kind of the row need not equal the tag's namespace: a language row with the same key is
  // rejected by removing a genre tag.
  EXPECT_EQ(status(as_language), "rejected");
  EXPECT_EQ(status(person_row), "accepted");  // not a genre or language row
  EXPECT_EQ(status(others), "accepted");
  EXPECT_EQ(status(user_row), "accepted");  // a user tag changes no evidence
  // The suggested row has the key "rainy", so it also shows that keys are compared whole and not
  // by their beginning.
  EXPECT_EQ(f.value("SELECT count(*) FROM work_evidence WHERE status='suggested'"), 1);
}

TEST(RemoveWorkTag, AnUnknownTagFailsOnlyWhereAWorkHasMedia) {
  TagsFixture f;
  const int64_t bare = f.work();
  const int64_t w = f.work_with_media(1);
  // Neither the work without media nor the unknown id leads to a row being written, so the missing
  // tag is never noticed.
  EXPECT_EQ(f.remove({bare, 999}, 4242), "ok 0");
  const uint64_t published = f.published();
  // The work with media brings a real insert, and the foreign key on the tag then fails the
  // request.
  EXPECT_EQ(f.remove({bare, w}, 4242), "err STORAGE_ERROR: SQLite: FOREIGN KEY constraint failed");
  EXPECT_EQ(f.published(), published);
  // The item keeps its first revision, so nothing of the failed transaction remains.
  EXPECT_EQ(f.revisions(w), 1);
}

}  // namespace
}  // namespace corvale::commands
