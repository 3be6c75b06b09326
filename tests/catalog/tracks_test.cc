/*
 * Checks how a work's tracks are listed from the database, both as pages of full rows and as one
 * list of ids. The tests insert media items out of order, then compare the ids that come back with
 * the order expected from bonus folder, variant, disc, number, name and id. Paging has no offset:
 * the id of the last row of one page is the starting point of the next, and the tests walk whole
 * lists that way to show that both listings agree.
 */
#include "catalog/tracks.h"

#include <gtest/gtest.h>

#include "commands/browse/browse_lists_fixture.h"
#include "catalog/natural_order.h"
#include "support/storage_errors.h"

namespace corvale::commands {
using catalog::check_track_work;
using catalog::list_track_id_rows;
using catalog::list_track_rows;

namespace {

using corvale::testing::storage_error_text;

using testing::BrowseDb;

class TracksTest : public ::testing::Test {
 protected:
  // The defaults give a row that is listed: present, role track, in the fixture's work. No path is
  // given here, so the order of these rows rests on disc, number and id.
  int64_t track(std::optional<int64_t> disc, std::optional<int64_t> number,
                std::string_view state = "present", std::string_view role = "track",
                std::optional<int64_t> work = std::nullopt) {
    BrowseDb::Media m;
    m.work_id = work.value_or(work_);
    m.role = std::string(role);
    m.disc = disc;
    m.track = number;
    m.state = std::string(state);
    return db_.add_media(m);
  }
  // Returns the ids of one page. A failed query is recorded as a test failure and gives an empty
  // list, which also ends the paging loops below.
  std::vector<int64_t> page_ids(std::optional<int64_t> after, uint32_t limit,
                                std::optional<int64_t> work = std::nullopt) {
    auto r = list_track_rows(db_.db(), work.value_or(work_), after, limit);
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    std::vector<int64_t> ids;
    if (r.ok())
      for (const auto& row : *r) ids.push_back(row.id);
    return ids;
  }

  BrowseDb db_;
  // Must stay below db_: members are initialised in declaration order, and this one inserts
  // through db_.
  int64_t work_ = db_.add_work("album");
};

TEST_F(TracksTest, OrderAcrossDiscsAndNumbers) {
  const int64_t d2t1 = track(2, 1);
  const int64_t d1t20 = track(1, 20);
  const int64_t none_t3 = track(std::nullopt, 3);  // counts as disc 1
  const int64_t d1_unnumbered = track(1, std::nullopt);
  const int64_t d1t5_a = track(1, 5);
  const int64_t d1t5_b = track(1, 5);  // equal numbers: id order
  // This row and the next would lead disc 1 if they were listed, so a lost state filter shows at
  // the front of the list.
  track(1, 1, "missing");
  track(1, 2, "unreadable");
  const int64_t cover = track(std::nullopt, std::nullopt, "present", "cover");
  track(1, 1, "present", "main");

  const std::vector<int64_t> order = {none_t3, d1t5_a, d1t5_b, d1t20, d1_unnumbered, d2t1};
  EXPECT_EQ(page_ids(std::nullopt, 128), order);
  auto ids = list_track_id_rows(db_.db(), work_);
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(*ids, order);

  // Paging by the last id continues right after it, also inside equal keys.
  std::vector<int64_t> walked;
  std::optional<int64_t> after;
  for (;;) {
    auto page = page_ids(after, 2);
    walked.insert(walked.end(), page.begin(), page.end());
    // Six rows in pages of two give three full pages, so a fourth, empty page ends the walk.
    if (page.size() < 2) break;
    after = page.back();
  }
  EXPECT_EQ(walked, order);
  // Disc and number are equal for these two, so only the id can tell where the next page starts.
  EXPECT_EQ(page_ids(d1t5_a, 1), std::vector<int64_t>{d1t5_b});
  // The cover marks the position (disc 1, no number, its id).
  EXPECT_EQ(page_ids(cover, 128), std::vector<int64_t>{d2t1});
}

// A work's layout on disk and the order its tracks list in: main before
// bonus, variant folder, then disc, then number, then natural name order.
struct LayoutCase {
  const char* name;
  std::vector<std::string> paths;  // in the order the files were added
  std::vector<size_t> order;       // indexes into paths
};

// WithParamInterface is used because TracksTest already derives from testing::Test; TestWithParam
// would bring in a second copy of that base.
class TrackLayouts : public TracksTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TrackLayouts, ListInVariantDiscNumberNameOrder) {
  const LayoutCase& c = GetParam();
  std::vector<int64_t> ids;
  for (const std::string& path : c.paths) {
    BrowseDb::Media m;
    m.work_id = work_;
    m.role = "track";
    m.path = path;
    m.track = catalog::stem_track_number(path);
    ids.push_back(db_.add_media(m));
  }
  std::vector<int64_t> expected;
  for (size_t i : c.order) expected.push_back(ids[i]);
  auto all = list_track_id_rows(db_.db(), work_);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, expected);
  // Pages of one row walk the same order.
  std::vector<int64_t> walked;
  std::optional<int64_t> after;
  for (;;) {
    auto page = page_ids(after, 1);
    walked.insert(walked.end(), page.begin(), page.end());
    // With one row per page a full page says nothing about the end, so the walk stops only at an
    // empty one.
    if (page.empty()) break;
    after = page.back();
  }
  EXPECT_EQ(walked, expected);
}

// In Variants the order {1, 3, 0, 2} means mp3/01, mp3/02, wav/01, wav/02. AppleDoubleCompanions
// lists two of its five paths, so order may be shorter than paths.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TrackLayouts,
    ::testing::Values(
        LayoutCase{"Variants",
                   {"W/wav/01.wav", "W/mp3/01.mp3", "W/wav/02.wav", "W/mp3/02.mp3"},
                   {1, 3, 0, 2}},
        LayoutCase{"Discs",
                   {"W/Disc2/01.mp3", "W/Disc1/02.mp3", "W/Disc1/01.mp3", "W/Disc2/02.mp3"},
                   {2, 1, 0, 3}},
        LayoutCase{"VariantsAndDiscs",
                   {"W/wav/CD2/01.wav", "W/mp3/CD2/01.mp3", "W/wav/CD1/01.wav", "W/mp3/CD1/01.mp3"},
                   {3, 1, 2, 0}},
        LayoutCase{"UnnumberedNames",
                   {"W/RJ01234567_05.mp3", "W/RJ01234567_04.mp3", "W/RJ01234567_06.mp3",
                    "W/RJ01234567_07.mp3"},
                   {1, 0, 2, 3}},
        LayoutCase{"NaturalNames", {"W/a_10.mp3", "W/a_05.mp3", "W/a_4.mp3"}, {2, 1, 0}},
        // A bonus word in the work's title or above it marks no track; the
        // work's own bonus folder still comes last.
        LayoutCase{
            "BonusWordInTheTitle",
            {"おまけ集/【豪華特典付き】W/おまけ/01.mp3", "おまけ集/【豪華特典付き】W/本編/02.mp3",
             "おまけ集/【豪華特典付き】W/本編/01.mp3"},
            {2, 1, 0}},
        // AppleDouble companions an older scan took in as tracks are not
        // listed.
        LayoutCase{
            "AppleDoubleCompanions",
            {"W/__MACOSX/W/._01.mp3", "W/._02.mp3", "W/02.mp3", "W/__MACOSX/._01.mp3", "W/01.mp3"},
            {4, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TracksTest, RowsTellCopiesApartAndInOrderFollowsOneVariant) {
  auto add = [&](const std::string& path, std::optional<int64_t> number) {
    BrowseDb::Media m;
    m.work_id = work_;
    m.role = "track";
    m.path = path;
    m.track = number;
    return db_.add_media(m);
  };
  const int64_t wav1 = add("W/wav/01.wav", 1);
  const int64_t mp3_1 = add("W/mp3/01.mp3", 1);
  const int64_t wav2 = add("W/wav/02.wav", 2);
  const int64_t mp3_2 = add("W/mp3/02.mp3", 2);
  const int64_t flac1 = add("W/FLAC 24bit/Disc 1/01.flac", 1);
  const int64_t loose = add("W/bonus.MP3", std::nullopt);

  auto rows = list_track_rows(db_.db(), work_, std::nullopt, 128);
  ASSERT_TRUE(rows.ok());
  std::vector<std::string> seen;
  for (const auto& row : *rows)
    seen.push_back(row.variant.value_or("-") + "|" + row.format.value_or("-"));
  // The loose file comes first because it has no variant folder; the word in its file name does
  // not make it a bonus track. Its .MP3 is reported as mp3, while the variant keeps the folder's
  // spelling.
  EXPECT_EQ(seen, (std::vector<std::string>{"-|mp3", "FLAC 24bit|flac", "mp3|mp3", "mp3|mp3",
                                            "wav|wav", "wav|wav"}));

  auto ids = [&](std::optional<int64_t> playing) {
    auto r = list_track_id_rows(db_.db(), work_, playing);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<int64_t>();
  };
  // A playing track narrows the list to its own variant, so wav2 brings wav1 but no mp3. A file
  // outside variant folders forms a group of its own.
  EXPECT_EQ(ids(wav2), (std::vector<int64_t>{wav1, wav2}));
  EXPECT_EQ(ids(mp3_1), (std::vector<int64_t>{mp3_1, mp3_2}));
  EXPECT_EQ(ids(flac1), (std::vector<int64_t>{flac1}));
  EXPECT_EQ(ids(loose), (std::vector<int64_t>{loose}));
  const std::vector<int64_t> every = {loose, flac1, mp3_1, mp3_2, wav1, wav2};
  EXPECT_EQ(ids(std::nullopt), every);
  // A playing item that is not a listed track of the work: every track.
  EXPECT_EQ(ids(987654), every);
}

TEST_F(TracksTest, ForeignOrUnknownPositionsAndWorks) {
  const int64_t mine = track(1, 1);
  const int64_t other_work = db_.add_work("other");
  const int64_t foreign = track(1, 1, "present", "track", other_work);
  // A position from another work gives nothing rather than the first page, so a paging caller does
  // not start over.
  EXPECT_TRUE(page_ids(foreign, 128).empty());
  EXPECT_TRUE(page_ids(987654, 128).empty());
  EXPECT_TRUE(page_ids(std::nullopt, 128, 0).empty());
  EXPECT_TRUE(page_ids(std::nullopt, 128, -5).empty());
  EXPECT_EQ(page_ids(std::nullopt, 1), std::vector<int64_t>{mine});

  auto rows = list_track_rows(db_.db(), work_, std::nullopt, 128);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_TRUE((*rows)[0].tags.empty());
  EXPECT_FALSE((*rows)[0].duplicate);
  EXPECT_FALSE((*rows)[0].duplicate_group);
  EXPECT_EQ((*rows)[0].work_id, work_);
}

TEST_F(TracksTest, LimitsAndWorkChecks) {
  // 0 and 129 are the values just outside the accepted range of 1 to 128.
  for (uint32_t bad : {0u, 129u}) {
    auto r = list_track_rows(db_.db(), work_, std::nullopt, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(storage_error_text(r.error()), "INVALID_LIMIT");
  }
  EXPECT_TRUE(list_track_rows(db_.db(), work_, std::nullopt, 128).ok());
  EXPECT_EQ(storage_error_text(check_track_work(0).error()), "INVALID_WORK");
  EXPECT_TRUE(check_track_work(1).ok());
}

TEST_F(TracksTest, IdListStopsAt10001) {
  db_.exec("BEGIN");
  const int64_t root = db_.default_root();
  for (int i = 1; i <= 10005; ++i) {
    const int64_t id = db_.insert(
        "INSERT INTO media_item(kind,title,normalized_title,work_id,role,track_number,created_ms,"
        "updated_ms) VALUES('audio','t','t'," +
        std::to_string(work_) + ",'track'," + std::to_string(10006 - i) + ",1,1)");
    db_.add_file(id, root, "t" + std::to_string(i), "present", true);
  }
  db_.exec("COMMIT");
  auto ids = list_track_id_rows(db_.db(), work_);
  ASSERT_TRUE(ids.ok());
  // The four rows dropped are the first inserted, with numbers 10002 to 10005. A cut made by id
  // before sorting would lose the front row instead.
  ASSERT_EQ(ids->size(), 10001u);
  // Track numbers run backwards against ids: the first in track order is the last inserted.
  EXPECT_EQ(ids->front(), db_.int_value("SELECT max(id) FROM media_item"));
}

}  // namespace
}  // namespace corvale::commands
