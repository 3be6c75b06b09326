// Imported scenes and images on a real catalogue: which media item a record
// finds by its paths and fingerprints, and what the merge writes, keeps and
// adds.
#include "exchange/import_media.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "support/writer_sql.h"

namespace corvale::exchange {
namespace {

using testing::Catalogue;
using testing::sql_text;

// Runs `body` as one write transaction of the catalogue.
template <class F>
auto on_writer(const Catalogue& c, F body) {
  // The wait blocks until the transaction has ended. Callers in this file hand over lambdas that
  // capture their locals by reference, so returning before the body has run would leave those
  // references dangling.
  return storage::write_transaction(c.storage(), std::move(body),
                                    corvale::testing::kFixtureWriteBudget)
      .wait();
}

// Looks up one record and unwraps the result. A storage error also comes back as nullopt, which is
// what several cases expect. The EXPECT_TRUE on the result is therefore what keeps a failed query
// from passing as "no match".
std::optional<int64_t> match(const Catalogue& c, const SceneJson& record, std::string_view kind) {
  auto r = on_writer(c, [&](sqlite3* db) { return match_exchanged_media(db, record, kind); });
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : storage::to_string(r.error()));
  return r.ok() ? *r : std::nullopt;
}

// Builds a record that holds nothing but paths and fingerprints, so that a matching case depends
// on these two lists and on no other field.
SceneJson with_files(std::vector<std::string> files,
                     std::vector<records::FingerprintJson> prints = {}) {
  SceneJson s;
  s.files = std::move(files);
  s.fingerprints = std::move(prints);
  return s;
}

// The table fixes how a listed path is cut to its last component: both separators count on every
// path, trailing separators are dropped first, and a path that ends in a bare drive, a bare root
// or ".." has no name. For example "/lib/x//" loses both slashes and gives "x", while "C:\" has
// nothing left after the drive.
TEST(ImportNames, FileNamesOfListedPaths) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"D:\\a\\clip.mp4", "clip.mp4"},
      {"D:/a/clip.mp4", "clip.mp4"},
      {"D:\\a\\b\\", "b"},
      {"/lib/x//", "x"},
      {"clip.mp4", "clip.mp4"},
      {"/lib/a\\b.mp4", "b.mp4"},
      {"", std::nullopt},
      {"C:\\", std::nullopt},
      {"C:", std::nullopt},
      {"/", std::nullopt},
      {"/lib/a/..", std::nullopt},
      {"..\\", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = exchanged_file_name(c.path);
    // The name is copied into an owning string so that both sides of the comparison are the same
    // optional type. Printing the path tells which row failed, since the rows carry no label.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.name) << c.path;
  }
}

TEST(ImportNames, HexDigestsAndMilliseconds) {
  // Two outcomes must stay apart here: empty text decodes to an empty string, while malformed text
  // gives nullopt. Odd length, a non-hex digit and a leading space are all malformed, and both
  // letter cases are accepted. The expected value with a zero byte is built with an explicit
  // length, because construction from a plain literal would stop at that byte.
  const std::vector<std::pair<std::string, std::optional<std::string>>> hex = {
      {"", std::string()},
      {"00ff", std::string("\x00\xff", 2)},
      {"ABcd", std::string("\xab\xcd")},
      {"abc", std::nullopt},
      {"zz", std::nullopt},
      {"0g", std::nullopt},
      {" 0", std::nullopt},
  };
  for (const auto& [text, bytes] : hex) EXPECT_EQ(decode_hex_digest(text), bytes) << text;

  const double inf = std::numeric_limits<double>::infinity();
  const int64_t max = std::numeric_limits<int64_t>::max();
  // Fractions of a millisecond are cut off and not rounded: 12.3456 s is 12345.6 ms and gives
  // 12345, and 0.0009 s gives 0. Values outside the integer range saturate: 9.3e15 s would be
  // 9.3e18 ms, above the int64 maximum of about 9.22e18. The conversion needs these limits because
  // casting an out-of-range double or a NaN to an integer is undefined in C++.
  const std::vector<std::pair<double, int64_t>> ms = {
      {12.3456, 12345}, {0.0, 0},
      {-0.0, 0},        {0.0009, 0},
      {-1.5, -1500},    {9.3e15, max},
      {inf, max},       {std::nan(""), 0},
      {10.2, 10200},    {-inf, std::numeric_limits<int64_t>::min()},
  };
  for (const auto& [seconds, expected] : ms) EXPECT_EQ(seconds_to_ms(seconds), expected) << seconds;
}

// A catalogue with:
//   one_video: primary /lib/x/One.mp4, non-primary /lib/x/One-part2.mp4
//   clip_a, clip_b: primary files both named clip.mp4; clip_b has an md5,
//     clip_a a video phash
//   picture: image /lib/img/pic.jpg with an image phash equal to clip_a's
//   renewed: a video whose only oshash is of an older file revision
//   trailing: a video below a root stored as "/trail/"
class ImportMatching : public ::testing::Test {
 protected:
  // Builds the six items so that each lookup rule has one item that satisfies it and another that
  // would be found if the rule were looser. The cases below rely on details of these rows, so a
  // new file with one of these names or digests can change which lookups are unique.
  void SetUp() override {
    const int64_t lib = c.root("/lib");
    one_video = c.media("video", "One");
    named(c.file(one_video, lib, "x/One.mp4"), "One.mp4");
    // The last argument makes this file non-primary. Its full path must still find the item, while
    // its bare name must not.
    named(c.file(one_video, lib, "x/One-part2.mp4", false), "One-part2.mp4");
    clip_a = c.media("video", "A");
    const int64_t fa = named(c.file(clip_a, lib, "p/clip.mp4"), "clip.mp4");
    // The same digits are stored again for the picture under the image algorithm. A lookup by
    // "phash" has to pick the algorithm by the kind of media asked for, or it would find the wrong
    // item.
    c.fingerprint(fa, "phash-video-v1", "0011aabb");
    clip_b = c.media("video", "B");
    const int64_t fb = named(c.file(clip_b, lib, "q/clip.mp4"), "clip.mp4");
    c.fingerprint(fb, "md5", "ab12cd");
    picture = c.media("image", "P");
    const int64_t fp = named(c.file(picture, lib, "img/pic.jpg"), "pic.jpg");
    c.fingerprint(fp, "phash-image-v1", "0011aabb");
    renewed = c.media("video", "R");
    const int64_t fr = named(c.file(renewed, lib, "r/old.mp4"), "old.mp4");
    // The print is stored for revision 1 and the file row is then raised to revision 2. The digest
    // still stands in the table but describes earlier content, so a lookup that ignored the
    // revision would wrongly find this item.
    c.fingerprint(fr, "oshash-v1", "ffee", 1);
    c.exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(fr));
    const int64_t trail = c.root("/trail/");
    trailing = c.media("video", "T");
    // The display name differs from the file's real name on purpose. The lookup for "/trail/t.mp4"
    // cannot succeed through the name fallback, so a match proves that the root and the relative
    // path were joined without a doubled separator.
    named(c.file(trailing, trail, "t.mp4"), "not-the-name");
  }

  // Sets the display name of a file row and hands the same id back, so that the call can wrap the
  // creation of the file and its result can go straight on to the fingerprint helper.
  int64_t named(int64_t file_id, std::string_view name) {
    c.exec("UPDATE file_entry SET display_name=" + sql_text(name) +
           " WHERE id=" + std::to_string(file_id));
    return file_id;
  }

  Catalogue c;
  int64_t one_video = 0, clip_a = 0, clip_b = 0, picture = 0, renewed = 0, trailing = 0;
};

// Covers the order in which a record's evidence is used. Each listed path is tried as a full path
// and then by its bare name before the next path is looked at, and fingerprints are consulted only
// when no path has decided. An unusable or ambiguous piece of evidence is passed over and does not
// end the search.
TEST_F(ImportMatching, PathsThenNamesThenFingerprints) {
  using FP = records::FingerprintJson;
  struct Case {
    const char* name;
    SceneJson record;
    std::string_view kind;
    std::optional<int64_t> expected;
  };
  // Worked example for the order: with "Z:\One.mp4" first and "/lib/p/clip.mp4" second, the first
  // has no stored path, but its name One.mp4 belongs to one primary file, so the answer is
  // one_video even though the second is an exact path of clip_a. Among the fingerprints, an empty
  // type and the well-formed but unknown digest "ab12" are both passed over, and the third print
  // then finds clip_b.
  const std::vector<Case> cases = {
      {"exact path of a non-primary file", with_files({"/lib/x/One-part2.mp4"}), kVideoKind,
       one_video},
      {"other letter case falls back to the unique name", with_files({"/LIB/X/One.mp4"}),
       kVideoKind, one_video},
      {"backslashes fall back to the unique name", with_files({"D:\\lib\\x\\One.mp4"}), kVideoKind,
       one_video},
      {"names compare case-sensitively", with_files({"D:\\lib\\x\\one.mp4"}), kVideoKind,
       std::nullopt},
      {"a non-primary file's name is not searched", with_files({"E:\\One-part2.mp4"}), kVideoKind,
       std::nullopt},
      {"an ambiguous name decides nothing", with_files({"X:\\other\\clip.mp4"}), kVideoKind,
       std::nullopt},
      {"an ambiguous name falls through to the fingerprints",
       with_files({"X:\\other\\clip.mp4"}, {FP{"md5", "AB12CD"}}), kVideoKind, clip_b},
      {"a root stored with its separator", with_files({"/trail/t.mp4"}), kVideoKind, trailing},
      {"an image path among scenes", with_files({"/lib/img/pic.jpg"}), kVideoKind, std::nullopt},
      {"an image path among images", with_files({"/lib/img/pic.jpg"}), kImageKind, picture},
      {"phash among images", with_files({}, {FP{"phash", "0011aabb"}}), kImageKind, picture},
      {"phash among scenes", with_files({}, {FP{"phash", "0011aabb"}}), kVideoKind, clip_a},
      {"odd-length hex is skipped", with_files({}, {FP{"md5", "ab12c"}}), kVideoKind, std::nullopt},
      {"non-hex digits are skipped", with_files({}, {FP{"md5", "ab12cx"}}), kVideoKind,
       std::nullopt},
      {"type MD5 is skipped", with_files({}, {FP{"MD5", "ab12cd"}}), kVideoKind, std::nullopt},
      {"a skipped print lets the next decide",
       with_files({}, {FP{"", "ab12cd"}, FP{"md5", "ab12"}, FP{"md5", "ab12cd"}}), kVideoKind,
       clip_b},
      {"an older file revision's print", with_files({}, {FP{"oshash", "ffee"}}), kVideoKind,
       std::nullopt},
      {"a unique name of the first path beats the full path of the second",
       with_files({"Z:\\One.mp4", "/lib/p/clip.mp4"}), kVideoKind, one_video},
      {"paths before fingerprints", with_files({"/lib/p/clip.mp4"}, {FP{"md5", "ab12cd"}}),
       kVideoKind, clip_a},
      {"fingerprints in listed order",
       with_files({}, {FP{"md5", "ab12cd"}, FP{"phash", "0011aabb"}}), kVideoKind, clip_b},
      {"paths without names go on", with_files({"", "C:\\", "/lib/x/..", "/lib/q/clip.mp4"}),
       kVideoKind, clip_b},
      {"nothing listed", with_files({}), kVideoKind, std::nullopt},
  };
  // The cases share one catalogue and no reset stands between them, which holds as long as a
  // lookup changes nothing in it. The label goes into the failure text because the records
  // themselves are hard to tell apart.
  for (const Case& t : cases) EXPECT_EQ(match(c, t.record, t.kind), t.expected) << t.name;
}

TEST(ImportMatchingNothing, AnEmptyRecordRunsNoQuery) {
  // No connection at all: any query would fail.
  auto r = match_exchanged_media(nullptr, SceneJson{}, kVideoKind);
  // A record without evidence is a success with no item, not an error. Callers can therefore tell
  // "nothing found" from a failed lookup.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::nullopt);
}

// One video with every merged column set to a known value.
class ImportApply : public ::testing::Test {
 protected:
  // Each merged column starts at a value that differs from its empty default, so that a rule that
  // keeps the old value can be told from one that clears or overwrites it.
  void SetUp() override {
    root = c.root("/lib");
    video = c.media("video", "Old",
                    "url='http://old',release_date='2020-01-01',rating=40,organized=1,"
                    "play_count=5,play_duration_ms=60000,resume_ms=700,details='kept'");
    c.file(video, root, "v.mp4");
  }

  // Applies one record in its own transaction; id 0 stands for the fixture's video. The boolean of
  // a successful result tells whether the record created tags, which the test on credits and tags
  // checks on a first and on a repeated run.
  Result<bool, storage::StorageError> apply(const SceneJson& record, int64_t id = 0) {
    return on_writer(
        c, [&](sqlite3* db) { return apply_exchanged_media(db, id == 0 ? video : id, record); });
  }
  // Imports one batch in one transaction. On a storage error the test is marked as failed and an
  // empty outcome is returned, so the caller's comparison still runs without reading a missing
  // value. The optional set holds the ids of items that earlier batches have already written.
  MediaBatchOutcome import(std::vector<SceneJson> batch, std::string_view kind = kVideoKind,
                           const std::set<int64_t>* earlier = nullptr) {
    auto r = on_writer(c, [&](sqlite3* db) { return import_media_batch(db, batch, kind, earlier); });
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : storage::to_string(r.error()));
    return r.ok() ? *r : MediaBatchOutcome{};
  }
  std::string text(const std::string& sql) {
    return corvale::testing::writer_query_text(c.storage(), sql);
  }
  int64_t number(const std::string& sql) {
    return corvale::testing::writer_query_int64(c.storage(), sql);
  }
  // Reads one column of the video as text, whatever its type, so that one table of cases can
  // compare numbers and strings alike. A database NULL reads as the word "NULL" and stays distinct
  // from an empty string. The name is pasted into the SQL and must be a plain column name.
  std::string column(const std::string& name) {
    return text("SELECT coalesce(CAST(" + name +
                " AS TEXT),'NULL') FROM media_item WHERE id=" + std::to_string(video));
  }

  Catalogue c;
  int64_t root = 0;
  int64_t video = 0;
};

// Each case changes one field of an otherwise empty record and reads one column back. Values that
// are out of range, malformed or blank leave the stored value as it was, and the rest of the
// record is still applied, so each apply is expected to succeed.
TEST_F(ImportApply, ScalarFieldsMergeByTheirRules) {
  struct Case {
    const char* name;
    std::function<void(SceneJson&)> set;
    std::string column;
    std::string expected;
  };
  // Static storage lets the lambdas in the table use this value without a capture, although
  // assigning it to a field may bind a reference to it.
  static constexpr double inf = std::numeric_limits<double>::infinity();
  // The play count merges by maximum: against a stored 5, an imported 3 changes nothing and 9
  // replaces it. The organized flag can be switched on but not off. A duration of a tenth of the
  // int64 maximum, in seconds, no longer fits once multiplied by 1000, so the stored milliseconds
  // stop at the maximum. Zero is a real value for the rating and the resume time, not a sign of
  // absence.
  const std::vector<Case> cases = {
      {"nothing present keeps the title", [](SceneJson&) {}, "title", "Old"},
      {"a title with outer spaces is trimmed",
       [](SceneJson& s) { s.title = " \xE3\x80\x80New T "; }, "title", "New T"},
      {"the normalized title is lower()", [](SceneJson& s) { s.title = " New T "; },
       "normalized_title", "new t"},
      {"a title of spaces is ignored", [](SceneJson& s) { s.title = "   "; }, "title", "Old"},
      {"rating 100 is stored", [](SceneJson& s) { s.rating = 100; }, "rating", "100"},
      {"rating 0 is stored", [](SceneJson& s) { s.rating = 0; }, "rating", "0"},
      {"rating 101 is ignored", [](SceneJson& s) { s.rating = 101; }, "rating", "40"},
      {"rating -1 is ignored", [](SceneJson& s) { s.rating = -1; }, "rating", "40"},
      {"a date of hyphens is stored", [](SceneJson& s) { s.date = "2024-05-06"; }, "release_date",
       "2024-05-06"},
      {"a date of slashes is ignored", [](SceneJson& s) { s.date = "2024/05/06"; }, "release_date",
       "2020-01-01"},
      {"a date of the shape with a letter is dropped", [](SceneJson& s) { s.date = "2023-0a-01"; },
       "release_date", "2020-01-01"},
      {"a longer date is ignored", [](SceneJson& s) { s.date = "2024-05-06T00"; }, "release_date",
       "2020-01-01"},
      {"month 13 is not stored", [](SceneJson& s) { s.date = "2020-13-45"; }, "release_date",
       "2020-01-01"},
      {"day and month 0 are not stored", [](SceneJson& s) { s.date = "0000-00-00"; },
       "release_date", "2020-01-01"},
      {"29 February of a common year is not stored", [](SceneJson& s) { s.date = "2023-02-29"; },
       "release_date", "2020-01-01"},
      {"29 February of a leap year is stored", [](SceneJson& s) { s.date = "2024-02-29"; },
       "release_date", "2024-02-29"},
      {"a smaller play count keeps the stored", [](SceneJson& s) { s.play_count = 3; },
       "play_count", "5"},
      {"a larger play count replaces", [](SceneJson& s) { s.play_count = 9; }, "play_count", "9"},
      {"a negative play count is none", [](SceneJson& s) { s.play_count = -4; }, "play_count", "5"},
      {"duration seconds become ms", [](SceneJson& s) { s.play_duration = 120; },
       "play_duration_ms", "120000"},
      {"a huge duration saturates",
       [](SceneJson& s) { s.play_duration = std::numeric_limits<int64_t>::max() / 10; },
       "play_duration_ms", std::to_string(std::numeric_limits<int64_t>::max())},
      {"a negative duration is none", [](SceneJson& s) { s.play_duration = -1; },
       "play_duration_ms", "60000"},
      {"resume time cut to ms", [](SceneJson& s) { s.resume_time = 12.3456; }, "resume_ms",
       "12345"},
      {"resume time 0 is stored", [](SceneJson& s) { s.resume_time = 0.0; }, "resume_ms", "0"},
      {"a negative resume time leaves it", [](SceneJson& s) { s.resume_time = -2.0; }, "resume_ms",
       "700"},
      {"an infinite resume time leaves it", [](SceneJson& s) { s.resume_time = inf; }, "resume_ms",
       "700"},
      {"organized false keeps organized", [](SceneJson& s) { s.organized = false; }, "organized",
       "1"},
      {"an empty url leaves it", [](SceneJson& s) { s.url = ""; }, "url", "http://old"},
      {"a url is stored untrimmed", [](SceneJson& s) { s.url = " http://new "; }, "url",
       " http://new "},
      {"empty details leave them", [](SceneJson& s) { s.details = ""; }, "details", "kept"},
      {"details are stored untrimmed", [](SceneJson& s) { s.details = " d "; }, "details", " d "},
      {"an empty studio leaves the organization", [](SceneJson& s) { s.studio = " "; },
       "organization_id", "NULL"},
      {"every apply raises the revision", [](SceneJson&) {}, "revision", "2"},
  };
  for (const Case& t : cases) {
    // The row is put back before every case so that no case sees what an earlier one stored.
    // Resetting the revision to 1 is what makes 2 the right answer for the revision case, wherever
    // it stands in the table.
    c.exec(
        "UPDATE media_item SET title='Old',normalized_title='old',url='http://old',"
        "release_date='2020-01-01',rating=40,organized=1,play_count=5,play_duration_ms=60000,"
        "resume_ms=700,details='kept',organization_id=NULL,revision=1 WHERE id=" +
        std::to_string(video));
    SceneJson record;
    t.set(record);
    ASSERT_TRUE(apply(record).ok()) << t.name;
    EXPECT_EQ(column(t.column), t.expected) << t.name;
  }
}

TEST_F(ImportApply, OrganizedSwitchesOnAndUpdatedTimeMoves) {
  // The update time starts at 5, so the check below can tell a fresh stamp in Unix milliseconds
  // from a value that was left alone or merely counted up.
  c.exec("UPDATE media_item SET organized=0,updated_ms=5 WHERE id=" + std::to_string(video));
  SceneJson record;
  record.organized = true;
  ASSERT_TRUE(apply(record).ok());
  EXPECT_EQ(column("organized"), "1");
  EXPECT_GT(number("SELECT updated_ms FROM media_item WHERE id=" + std::to_string(video)),
            1'700'000'000'000);
}

TEST_F(ImportApply, StudiosAreFoundOrCreated) {
  // The existing organization has the kind "circle", while an import that creates one uses
  // "studio". Finding this row shows that the name lookup ignores the kind, the outer spaces and
  // the letter case.
  const int64_t known = c.studio("Known Circle", std::nullopt, "circle");
  SceneJson record;
  record.studio = " known circle ";
  ASSERT_TRUE(apply(record).ok());
  EXPECT_EQ(column("organization_id"), std::to_string(known));

  // No organization has this name, so one is created from the trimmed name, and the item's link
  // moves from the one found before to the new one.
  record.studio = " New Studio ";
  ASSERT_TRUE(apply(record).ok());
  EXPECT_EQ(text("SELECT name||'/'||kind FROM organization WHERE id=" + column("organization_id")),
            "New Studio/studio");
}

TEST_F(ImportApply, CreditsTagsAndMarkersAreAddedOnce) {
  const int64_t aoi = c.person("Aoi");
  const int64_t rejected = c.tag("calm");
  // The false records that the tag was rejected for this video. The import lists the same tag, and
  // the expected outcome is that this row turns to accepted, with no second row beside it.
  c.manual_tag(video, rejected, false);
  c.marker(video, "had", 10'000, std::nullopt, std::nullopt);

  SceneJson record;
  record.title = "Full";
  // "AOI" must reach the existing person despite the letter case, the blank entry must add no one,
  // and " Ren " must be created under the trimmed name.
  record.performers = {"AOI", "  ", " Ren "};
  record.tags = {"calm", "New Tag", ""};
  // A marker is dropped when its start is less than 500 ms from one the item already has,
  // including those added earlier by the same record. Against the stored 10000 ms, 10200 and 9501
  // are too near, while 10500 is exactly 500 away and is kept. "second" at 20300 falls to "first"
  // at 20000. A start that is negative or not a number drops the marker, but a bad end drops just
  // the end.
  record.markers = {
      {"near", 10.2, std::nullopt, std::nullopt, {}},  // 200 ms from the stored one
      {"apart", 10.5, 12.0, std::string(" Chorus "), {"x", " ", "Chorus"}},
      {"first", 20.0, 19.0, std::nullopt, {}},           // end before start
      {"second", 20.3, std::nullopt, std::nullopt, {}},  // 300 ms from "first"
      {"edge", 9.501, std::nullopt, std::nullopt, {}},   // 499 ms from the stored one
      {"nan", std::nan(""), std::nullopt, std::nullopt, {}},
      {"neg", -1.0, std::nullopt, std::nullopt, {}},
      {"neg end", 30.0, -1.0, std::string("  "), {}},
  };
  auto first = apply(record);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);  // "New Tag", "Chorus" and "x" are new tags

  const std::string m = std::to_string(video);
  EXPECT_EQ(text("SELECT group_concat(c.name,',') FROM (SELECT c.name FROM media_credit k JOIN "
                 "contributor c ON c.id=k.contributor_id WHERE k.media_id=" +
                 m + " AND k.role='performer' ORDER BY c.id) c"),
            "Aoi,Ren");
  // The count and the id together show that the credit went to the person stored beforehand and
  // that no second row with that name was made.
  EXPECT_EQ(number("SELECT count(*) FROM contributor WHERE name='Aoi'"), 1);
  EXPECT_EQ(number("SELECT id FROM contributor WHERE name='Aoi'"), aoi);
  // The re-accepted tag keeps its time; the new one is stamped now.
  EXPECT_EQ(text("SELECT group_concat(x,',') FROM (SELECT t.display_name||':'||mt.accepted||':'||"
                 "(mt.updated_ms>1700000000000) AS x FROM manual_tag mt JOIN tag t ON "
                 "t.id=mt.tag_id WHERE mt.media_id=" +
                 m + " ORDER BY t.id)"),
            "calm:1:0,New Tag:1:1");
  EXPECT_EQ(number("SELECT updated_ms FROM manual_tag WHERE tag_id=" + std::to_string(rejected)),
            1);
  // Renders each marker as title@start-end#primary[tags], with an empty place for a missing end or
  // primary tag. The inner ordering by tag id keeps the text stable: "Chorus" is created first as
  // the primary tag and so stands before "x", and it appears once although the record also lists
  // it among the tags.
  const std::string markers =
      "SELECT group_concat(x,',') FROM (SELECT title||'@'||start_ms||'-'||coalesce(end_ms,'')||'#'"
      "||coalesce((SELECT display_name FROM tag WHERE id=primary_tag_id),'')||'['||"
      "coalesce((SELECT group_concat(n,'+') FROM (SELECT t.display_name AS n FROM marker_tag mt "
      "JOIN tag t ON t.id=mt.tag_id WHERE mt.marker_id=marker.id ORDER BY t.id)),'')||']' AS x "
      "FROM marker WHERE media_id=" +
      m + " ORDER BY start_ms)";
  const std::string expected =
      "had@10000-#[],apart@10500-12000#Chorus[Chorus+x],first@20000-#[],"
      "neg end@30000-#[]";
  EXPECT_EQ(text(markers), expected);

  // The same record again: the same rows, one more revision.
  const int64_t tags_before = number("SELECT count(*) FROM tag");
  // Applying the record again must add no rows. The markers stored by the first run now lie 0 ms
  // from their own repeats, so the nearness rule drops them, and the result is false because no
  // tag is new. The revision still goes up, from 2 to 3.
  auto second = apply(record);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
  EXPECT_EQ(text(markers), expected);
  EXPECT_EQ(number("SELECT count(*) FROM media_credit WHERE media_id=" + m), 2);
  EXPECT_EQ(number("SELECT count(*) FROM manual_tag WHERE media_id=" + m), 2);
  EXPECT_EQ(number("SELECT count(*) FROM tag"), tags_before);
  EXPECT_EQ(column("title"), "Full");
  EXPECT_EQ(column("revision"), "3");
}

TEST_F(ImportApply, BatchesCountMatchedAndUnmatchedAndWriteNothingUnmatched) {
  const int64_t image = c.media("image", "Img");
  c.file(image, root, "i.jpg");
  // This record names a person and a tag that do not exist, and its path matches nothing. If
  // anything were created before the item is found, the counts at the end of the test would not be
  // zero.
  SceneJson unknown = with_files({"/elsewhere/none.mp4"});
  unknown.title = "Never";
  unknown.performers = {"Nobody"};
  unknown.tags = {"nothing"};
  SceneJson known = with_files({"/lib/v.mp4"});
  known.title = "Video";
  SceneJson picture = with_files({"/lib/i.jpg"});
  picture.title = "Picture";

  // The first two numbers are the matched and the unmatched records. The picture exists in the
  // catalogue but is not a video, so it counts as unmatched here together with the unknown path.
  // The next call asks for images, and the roles are reversed.
  EXPECT_EQ(import({unknown, known, picture}, kVideoKind), (MediaBatchOutcome{1, 2, false, {video}, {}}));
  EXPECT_EQ(import({picture, known}, kImageKind), (MediaBatchOutcome{1, 1, false, {image}, {}}));
  // A second record of one item, in the batch or after an earlier batch,
  // is skipped and listed.
  const std::set<int64_t> earlier = {image};
  // The last list holds positions in the batch, counted from 0: the repeat of the video stands at
  // 1. A repeat counts neither as matched nor as unmatched, so the numbers stay at one each.
  EXPECT_EQ(import({known, known, picture}, kVideoKind), (MediaBatchOutcome{1, 1, false, {video}, {1}}));
  EXPECT_EQ(import({picture}, kImageKind, &earlier), (MediaBatchOutcome{0, 0, false, {}, {0}}));
  EXPECT_EQ(column("title"), "Video");
  // The video was written by the first and the third call, each raising the revision by one from
  // 1. The skipped repeat within the third call must not raise it again. The image was written
  // once and therefore stands at 2.
  EXPECT_EQ(column("revision"), "3");
  EXPECT_EQ(text("SELECT title||revision FROM media_item WHERE id=" + std::to_string(image)),
            "Picture2");
  EXPECT_EQ(number("SELECT count(*) FROM contributor"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM tag"), 0);
}

}  // namespace
}  // namespace corvale::exchange
