/*
 * Covers the steps that turn a flat list of library files into folder works. Container folders
 * such as "mp3" or "Disc 1" are recognised and climbed over, names are put in natural and track
 * order, and plan_folder_links groups the rows into one plan per folder with its tracks, cover and
 * discs. The plan tests build their rows with row() and tell files apart by media id, so an
 * expected list like {4, 3, 1, 2} is a play order. The last tests cover the UTF-16 form in which
 * paths are stored and hold it against the scanner's own conversion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/folder_plan.h"
#include "catalog/generic_folders.h"
#include "catalog/natural_order.h"
#include "catalog/stored_path.h"
#include "storage/storage_error.h"

namespace corvale::catalog {
namespace {

TEST(GenericFolderTest, NamesTable) {
  struct Case {
    std::string name;
    bool generic;
  };
  // Full-width letters and surrounding spaces do not matter. A quality note such as "24bit" counts
  // only beside a format word, a disc label needs a number or letter after it, and numbers stop
  // short of four digits: "Disc 1000" and "1000_本編" are ordinary names. One ordinary word, as in
  // "mp3 Work", makes the whole name ordinary.
  const std::vector<Case> cases = {
      {"mp3", true},
      {"ＭＰ３", true},
      {"FLAC 24bit 96kHz", true},
      {"wav版", true},
      {"ハイレゾ版", true},
      {"MP3 320kbps", true},
      {"FLAC (24bit)", true},
      {"SE無し", true},
      {"BGMあり", true},
      {"Bonus Tracks", true},
      {"Disc 2", true},
      {"CD1", true},
      {"disk-a", true},
      {"ディスク3", true},
      {"  おまけ  ", true},
      {"Disc ２", true},  // a full-width digit is still a digit
      {"CD", false},
      {"Disc 1000", false},
      {"Files", false},
      {"24bit", false},
      {"320kbps", false},
      {"Work", false},
      {"mp3 Work", false},
      {"", false},
      {"版", false},
      {"Disc 1 FLAC", false},
      // A part number in front keeps a container's meaning.
      {"01_本編", true},
      {"1.本編", true},
      {"02_おまけ", true},
      {"2.おまけ", true},
      {"03 - 特典音声", true},
      {"01_mp3", true},
      {"Disc1_本編", true},
      {"1枚目", true},
      {"01_耳かき", false},
      {"01", false},
      {"2021.05", false},
      {"1000_本編", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_generic_folder_name(c.name), c.generic) << c.name;
  // Pins the size of the word list, so adding or removing a word means changing this number too.
  EXPECT_EQ(generic_folder_words.size(), 85u);
}

TEST(GenericFolderTest, ClimbsAtMostTwoContainers) {
  // The file name goes first, then "Disc 1", then "mp3", which uses up both climbs.
  EXPECT_EQ(climb_generic_folders("Work/mp3/Disc 1/01.mp3"), "Work");
  // "flac" and "wav" use up the two climbs, so "CD1" stays although it is a container name itself.
  EXPECT_EQ(climb_generic_folders("Work/CD1/wav/flac/01.flac"), "Work/CD1");
  EXPECT_EQ(climb_generic_folders("Work/01.mp3"), "Work");
  EXPECT_EQ(climb_generic_folders("01.mp3"), "");
  // Climbing out of a container at the top ends at the root, which is the empty path.
  EXPECT_EQ(climb_generic_folders("mp3/01.mp3"), "");
  EXPECT_EQ(climb_generic_folders(""), "");
  EXPECT_EQ(climb_generic_folders("Work/01_本編/01.mp3"), "Work");
  EXPECT_EQ(climb_generic_folders("Work/2.おまけ/mp3/01.mp3"), "Work");
  EXPECT_EQ(climb_generic_folders("Work/Disc2_本編/01.mp3"), "Work");
  EXPECT_EQ(strip_part_number("01_本編"), "本編");
  EXPECT_EQ(strip_part_number("1.本編"), "本編");
  EXPECT_EQ(strip_part_number("02 ・ おまけ"), "おまけ");
  // A number is removed only when a separator and some text follow it. A bare "01" would otherwise
  // become empty, and "1本編" has no separator.
  EXPECT_EQ(strip_part_number("01"), "01");
  EXPECT_EQ(strip_part_number("1本編"), "1本編");
}

TEST(NaturalOrderTest, CompareTable) {
  struct Case {
    std::string a, b;
    int expected;
  };
  // Digit runs compare by value, so 2 comes before 10; with equal values the one with fewer
  // leading zeros goes first. A digit sorts before a letter, and a text before its own extension.
  const std::vector<Case> cases = {
      {"track2", "track10", -1},
      {"1", "01", -1},
      {"01", "001", -1},
      {"a", "a1", -1},
      {"B", "b", 0},
      {"a1", "ab", -1},
      {"1.mp3", "01.mp3", -1},
      {"10", "9", 1},
      {"", "", 0},
      {"", "a", -1},
      {"Ä", "ä", 0},   // full Unicode lower-casing
      {"１", "2", 1},  // full-width digits are not digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(natural_name_cmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, since a sort relies on the comparison being
    // consistent both ways.
    EXPECT_EQ(natural_name_cmp(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(NaturalOrderTest, StemTrackNumberTable) {
  struct Case {
    std::string path;
    std::optional<int64_t> number;
  };
  // The number must open the stem or follow a track word, in any letter case. The first run of
  // digits decides, so "2023-01" gives 2023. Five digits or a value of zero count as no number,
  // and folders in front of the name are ignored.
  const std::vector<Case> cases = {
      {"01 Opening.mp3", 1},
      {"Track_12 end.wav", 12},
      {"トラック3.wav", 3},
      {"2023-01.mp3", 2023},
      {"12345.mp3", std::nullopt},
      {"intro.mp3", std::nullopt},
      {"0.mp3", std::nullopt},
      {"00 intro.mp3", std::nullopt},
      {"Track 007.wav", 7},
      {"dir/03.flac", 3},
      {"TRACK-5", 5},
      {".01", std::nullopt},
      {"01.", 1},
      {"", std::nullopt},
      {"a/..", std::nullopt},
      {"１.mp3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(stem_track_number(c.path), c.number) << c.path;
}

TEST(NaturalOrderTest, TrackOrderOfAlbumNames) {
  std::vector<std::string> names = {"Track 2.mp3",     "track10.mp3", "トラック1.wav", "bonus.mp3",
                                    "12345 intro.mp3", "01.mp3",      "1.mp3"};
  // The track number decides first and the name only breaks ties. Three names here carry number 1,
  // so their order comes from natural_name_cmp alone.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int64_t ka = track_sort_key(a), kb = track_sort_key(b);
    if (ka != kb) return ka < kb;
    return natural_name_cmp(a, b) < 0;
  });
  // "12345 intro.mp3" has too many digits to be a track number, so it stands with "bonus.mp3"
  // after the numbered tracks; between those two, the digit sorts first.
  const std::vector<std::string> expected = {"1.mp3",       "01.mp3",      "トラック1.wav",
                                             "Track 2.mp3", "track10.mp3", "12345 intro.mp3",
                                             "bonus.mp3"};
  EXPECT_EQ(names, expected);
}

// The arguments follow the reading order of a path, while the struct starts with its strings; keep
// the two orders apart when adding a field.
FolderFileRow row(int64_t root, std::string root_path, std::string rel, std::string kind,
                  int64_t media, bool code_work = false) {
  return FolderFileRow{
      std::move(root_path), std::move(rel), std::move(kind), root, media, code_work};
}

TEST(FolderPlanTest, OrdersTracksAndPicksCover) {
  const std::vector<FolderFileRow> rows = {
      row(1, "/lib", "Work/10.mp3", "audio", 1),
      row(1, "/lib", "Work/intro.mp3", "audio", 2),
      row(1, "/lib", "Work/02.mp3", "audio", 3),
      row(1, "/lib", "Work/01.mp3", "audio", 4),
      row(1, "/lib", "Work/scan1.jpg", "image", 5),
      row(1, "/lib", "Work/scans/cover.jpg", "image", 6),
      row(1, "/lib", "Work/jacket.png", "image", 7),
  };
  const std::vector<FolderPlan> plans = plan_folder_links(rows);
  ASSERT_EQ(plans.size(), 1u);
  // The numbered tracks 01, 02 and 10 come first and "intro" last. For the cover, "jacket.png"
  // wins over "scan1.jpg" beside it and over "cover.jpg" one folder further down.
  EXPECT_EQ(plans[0], (FolderPlan{1, "Work", "Work", {4, 3, 1, 2}, 7, {}}));
}

TEST(FolderPlanTest, ContainerSubfoldersComeFolderByFolder) {
  // "wav" and "mp3" are containers, so all four files belong to "Work".
  const std::vector<FolderFileRow> rows = {
      row(1, "/lib", "Work/wav/01.wav", "audio", 1), row(1, "/lib", "Work/mp3/02.mp3", "audio", 2),
      row(1, "/lib", "Work/mp3/01.mp3", "audio", 3),
      row(1, "/lib", "Work/mp3/01.mp3.bak", "video", 4),  // same number, later name
  };
  const std::vector<FolderPlan> plans = plan_folder_links(rows);
  ASSERT_EQ(plans.size(), 1u);
  // The folder outranks the track number: everything in "mp3" (3, 4, 2) comes before track 01 in
  // "wav" (1). Sorting by number alone would mix the two formats.
  EXPECT_EQ(plans[0].media_ids, (std::vector<int64_t>{3, 4, 2, 1}));
  EXPECT_FALSE(plans[0].cover.has_value());
}

TEST(FolderPlanTest, ExclusionsAndRootRules) {
  // Loose files at the top of a root that also has foldered audio stay
  // out, even when everything in that folder is excluded by its code.
  std::vector<FolderFileRow> rows = {
      row(1, "/lib", "loose.mp3", "audio", 1),
      row(1, "/lib", "RJ01234567 Title/01.mp3", "audio", 2),
      row(1, "/lib", "RJ01234567 Title/cover.jpg", "image", 3),
      // A code in a file's name keeps out only that file.
      row(1, "/lib", "Other/RJ012345 bonus.mp3", "audio", 4),
      row(1, "/lib", "Other/01.mp3", "audio", 5),
      // Already in a code work.
      row(1, "/lib", "Other/02.mp3", "audio", 6, true),
      // Images alone make no plan.
      row(1, "/lib", "Pics/a.jpg", "image", 7),
      // A root holding only loose audio: one plan named after the root.
      row(2, "/music/Album", "01.mp3", "audio", 8),
      row(2, "/music/Album", "front.jpg", "image", 9),
      // A root at the top of the file system: the empty name.
      row(3, "/", "01.mp3", "audio", 10),
      // A code in the root's own folder keeps out every file below it.
      row(4, "/RJ01234567", "01.mp3", "audio", 11),
      // Not a planned kind.
      row(5, "/x", "Work/readme.txt", "text", 12),
  };
  const std::vector<FolderPlan> plans = plan_folder_links(rows);
  ASSERT_EQ(plans.size(), 3u);
  // Of the three files in "Other" only 5 is left, as 4 carries a code in its name and 6 is already
  // in a code work.
  EXPECT_EQ(plans[0], (FolderPlan{1, "Other", "Other", {5}, std::nullopt, {}}));
  // The folder is empty because the files lie in the root itself, and the name is taken from the
  // last part of the root's path. The image beside the track serves as cover.
  EXPECT_EQ(plans[1], (FolderPlan{2, "", "Album", {8}, 9, {}}));
  EXPECT_EQ(plans[2], (FolderPlan{3, "", "", {10}, std::nullopt, {}}));
  // A root without a name must still lead to a usable work title.
  EXPECT_EQ(folder_work_title(plans[2].name).title, "Untitled");
}

TEST(FolderPlanTest, GroupsOrderedByRootThenFolderComponents) {
  // In byte order '-' sorts before '/', so comparing whole paths would put "a-b" ahead of "a/b"
  // and separate "a" from its subfolder.
  const std::vector<FolderFileRow> rows = {
      row(2, "/b", "A/1.mp3", "audio", 1),
      row(1, "/a", "a-b/1.mp3", "audio", 2),
      row(1, "/a", "a/b/1.mp3", "audio", 3),
      row(1, "/a", "a/1.mp3", "audio", 4),
  };
  const std::vector<FolderPlan> plans = plan_folder_links(rows);
  std::vector<std::pair<int64_t, std::string>> keys;
  for (const FolderPlan& p : plans) keys.emplace_back(p.root_id, p.folder);
  // "a" and "a/b" come before "a-b": components compare, not whole texts.
  const std::vector<std::pair<int64_t, std::string>> expected = {
      {1, "a"}, {1, "a/b"}, {1, "a-b"}, {2, "A"}};
  EXPECT_EQ(keys, expected);
}

TEST(FolderPlanTest, FolderWorkTitle) {
  // A bracketed prefix is taken off the title and returned as the second value, the circle.
  EXPECT_EQ(folder_work_title("[Circle] My Work"), (FolderWorkTitle{"My Work", "Circle"}));
  EXPECT_EQ(folder_work_title("  Plain  "), (FolderWorkTitle{"Plain", std::nullopt}));
  EXPECT_EQ(folder_work_title(""), (FolderWorkTitle{"Untitled", std::nullopt}));
}

// Numbered part folders and labelled disc folders are one work: the folder
// above them, its tracks main first, with their discs.
TEST(FolderPlanTest, NumberedPartsAndDiscFoldersMakeOneWork) {
  // The rows list bonus before main and disc 2 before disc 1, so the expected order cannot come
  // from the input order.
  const std::vector<FolderFileRow> rows = {
      row(1, "/lib", "作品/02_おまけ/01.mp3", "audio", 1),
      row(1, "/lib", "作品/01_本編/02.mp3", "audio", 2),
      row(1, "/lib", "作品/01_本編/01.mp3", "audio", 3),
      row(1, "/lib", "作品/cover.jpg", "image", 4),
      row(1, "/lib", "二枚組/2枚目/01.mp3", "audio", 5),
      row(1, "/lib", "二枚組/1枚目/01.mp3", "audio", 6),
      row(1, "/lib", "ディスク/Disc2_本編/01.mp3", "audio", 7),
      row(1, "/lib", "ディスク/Disc1_本編/01.mp3", "audio", 8),
  };
  const std::vector<FolderPlan> plans = plan_folder_links(rows);
  ASSERT_EQ(plans.size(), 3u);
  // The last list runs parallel to the media ids: file 8 is on disc 1 and file 7 on disc 2.
  EXPECT_EQ(plans[0], (FolderPlan{1, "ディスク", "ディスク", {8, 7}, std::nullopt, {1, 2}}));
  EXPECT_EQ(plans[1], (FolderPlan{1, "二枚組", "二枚組", {6, 5}, std::nullopt, {1, 2}}));
  // "01_" and "02_" order the parts but are not disc labels, so the disc list stays empty.
  EXPECT_EQ(plans[2], (FolderPlan{1, "作品", "作品", {3, 2, 1}, 4, {}}));
}

// A bonus word in the work's own folder name makes none of its tracks a
// bonus track; AppleDouble companions are neither tracks nor covers.
TEST(FolderPlanTest, BonusWordInTheTitleAndAppleDoubleCompanions) {
  // The folder's own name contains the bonus word "特典". If it counted, track 2 would be a bonus as
  // well and the main part could no longer be told from "おまけ".
  const std::vector<FolderFileRow> rows = {
      row(1, "/lib", "【豪華特典付き】添い寝/おまけ/01_おまけトーク.mp3", "audio", 1),
      row(1, "/lib", "【豪華特典付き】添い寝/01_添い寝.mp3", "audio", 2),
      row(1, "/lib", "【豪華特典付き】添い寝/._01_添い寝.mp3", "audio", 3),
      row(1, "/lib", "【豪華特典付き】添い寝/__MACOSX/._cover.jpg", "image", 4),
      row(1, "/lib", "【豪華特典付き】添い寝/__MACOSX/おまけ/._01_おまけトーク.mp3", "audio", 5),
      row(1, "/lib", "【豪華特典付き】添い寝/cover.jpg", "image", 6),
  };
  const std::vector<FolderPlan> plans = plan_folder_links(rows);
  ASSERT_EQ(plans.size(), 1u);
  // Both tracks are numbered 01, so only the bonus folder puts file 1 second.
  EXPECT_EQ(plans[0].media_ids, (std::vector<int64_t>{2, 1}));
  // The "._cover.jpg" companion (4) has an image suffix but must not be taken for the picture (6).
  EXPECT_EQ(plans[0].cover, 6);
}

TEST(StoredPathTest, RoundTripsAndRejectsOddBlobs) {
  // The last path is not valid UTF-8. File names may hold such bytes, and they must come back
  // unchanged or the file could no longer be found by its stored path.
  const std::vector<std::string> paths = {"", "Work/01.mp3", "作品/𝄞.flac",
                                          std::string("bad\xff\xfe name")};
  for (const std::string& p : paths) {
    const std::vector<uint8_t> blob = encode_stored_path(p);
    auto back = decode_stored_path(blob);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, p);
  }
  // Units are stored low byte first, and a trailing slash is kept.
  EXPECT_EQ(encode_stored_path("a/"), (std::vector<uint8_t>{0x61, 0, 0x2F, 0}));
  // A byte that is not UTF-8 becomes the lone surrogate 0xDC00 + byte: 0xFF gives U+DCFF, stored
  // as FF DC.
  EXPECT_EQ(encode_stored_path("\xff"), (std::vector<uint8_t>{0xFF, 0xDC}));
  // A UTF-16 unit takes two bytes, so an odd length cannot be a path and is refused instead of
  // being cut short.
  for (size_t n : {1u, 3u}) {
    std::vector<uint8_t> odd(n, 0x41);
    auto r = decode_stored_path(odd);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(storage::to_string(r.error()),
              "invalid storage configuration: invalid scan configuration: invalid UTF-16 path "
              "BLOB");
  }
}

}  // namespace
}  // namespace corvale::catalog

#include "scan/path_blob.h"

namespace corvale::catalog {
namespace {

// The catalogue's own conversion must agree byte for byte with the
// scanner's, which writes the blobs.
TEST(StoredPathTest, AgreesWithTheScannersBlobs) {
  const std::vector<std::string> paths = {
      "",
      "/",
      "Work/01.mp3",
      "作品/𝄞.flac",
      std::string("a\xff\xfe\x80z"),
      std::string("\xed\xa0\x80"),  // an encoded surrogate is not UTF-8
      std::string("\xc3"),
      "a\\b"};
  for (const std::string& p : paths) {
    // One function returns bytes and the other a string, so ours is copied into a string for the
    // comparison.
    const std::vector<uint8_t> ours = encode_stored_path(p);
    const std::string theirs = scan::encode_path_blob(p);
    EXPECT_EQ(std::string(ours.begin(), ours.end()), theirs) << p;
  }
  // The lengths are given because a zero byte would otherwise end the text. The blobs are a lone
  // high surrogate, a valid pair, U+DC80 followed by 'A', and a lone low surrogate.
  const std::vector<std::string> blobs = {
      std::string("\x00\xd8", 2), std::string("\x3d\xd8\x1e\xdd", 4),
      std::string("\x80\xdc\x41\x00", 4), std::string("\x1e\xdd", 2)};
  for (const std::string& b : blobs) {
    auto ours = decode_stored_path(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
    auto theirs = scan::decode_path_blob(b);
    ASSERT_TRUE(ours.ok());
    ASSERT_TRUE(theirs.ok());
    // Even for surrogates without a partner both decoders must settle on the same bytes.
    EXPECT_EQ(*ours, *theirs);
  }
  // The scanner has its own error type, so it is converted first; the two messages must then read
  // the same.
  auto odd = scan::decode_path_blob(std::string("A"));
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(storage::to_string(scan::to_storage_error(odd.error())),
            storage::to_string(decode_stored_path(std::vector<uint8_t>{0x41}).error()));
}

}  // namespace
}  // namespace corvale::catalog
