/*
 * Checks how a track's path is turned into a place (folder, disc, variant, name and format) and
 * how that place decides the order of a work's tracks. The first tests cover reading single folder
 * names, the next a whole path. The ordering tests then run the full chain: tracks_folder finds
 * the folder the paths share, track_place reads each path against it, and track_order_less sorts
 * the results. The shared folder has to be found first, since it decides which folders can mark a
 * track as bonus.
 */
#include "catalog/track_place.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvale::catalog {
namespace {

TEST(TrackPlace, DiscFolderNumbers) {
  struct Case {
    const char* name;
    std::optional<int64_t> disc;
  };
  // Full-width characters are read like ASCII ones, so ＣＤ１２ gives 12, and a single letter can
  // count as well, so disk-a gives 1. Both 0 and 1000 give no disc, as does a bare CD. 12枚 fails
  // where 1枚目 passes, because the closing 目 is missing.
  const std::vector<Case> cases = {{"Disc1", 1},
                                   {"Disc 2", 2},
                                   {"CD2", 2},
                                   {"ディスク1", 1},
                                   {"DISC_3", 3},
                                   {"disk-a", 1},
                                   {"ＣＤ１２", 12},
                                   {"dvd 03", 3},
                                   {"Disc 0", {}},
                                   {"CD", {}},
                                   {"Disc 1000", {}},
                                   {"mp3", {}},
                                   // A label after the number, and the Japanese count of discs.
                                   {"Disc1_本編", 1},
                                   {"Disc2_本編", 2},
                                   {"Disc 1 extra", 1},
                                   {"CD2 ボーナス", 2},
                                   {"DISC3本編", 3},
                                   {"1枚目", 1},
                                   {"2枚目", 2},
                                   {"１枚目_本編", 1},
                                   {"0枚目", {}},
                                   {"枚目", {}},
                                   {"12枚", {}},
                                   {"cd_a_side", {}},
                                   // A label naming a format is a copy of the tracks, not a disc.
                                   {"Disc 1 FLAC", {}},
                                   {"CD2_mp3", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(disc_folder_number(c.name), c.disc);
  }
  // The file name is left out and mp3 is passed over as a variant folder, so the search goes on up
  // to Disc 2.
  EXPECT_EQ(path_disc_number("/lib/RJ01234567/Disc 2/mp3/01.mp3"), 2);
  EXPECT_EQ(path_disc_number("/lib/RJ01234567/mp3/CD3/01.mp3"), 3);
  // CD1 is not found because 本編 and the work's own folder, neither a disc nor a variant, stand
  // between it and the format folders.
  EXPECT_EQ(path_disc_number("/lib/CD1/RJ01234567/本編/mp3/wav/01.mp3"), std::nullopt);
  EXPECT_EQ(path_disc_number("01.mp3"), std::nullopt);
}

TEST(TrackPlace, VariantFolderNames) {
  for (const char* name :
       {"mp3", "WAV", "wav版", "ハイレゾ", "ハイレゾ版", "hi-res", "FLAC 24bit", "24bit_96kHz",
        "320kbps", "MP3 320kbps", "ＭＰ３", "SEなし", "SE無し", "BGMあり", "no se", "flac (ver)"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_variant_folder_name(name));
  }
  // A qualifier such as 版, SE or BGM is not enough by itself: SE fails here where SEなし passes
  // above. In 作品 mp3 集 the format word is surrounded by other words, so the name does not count.
  for (const char* name : {"Disc 1", "CD2", "本編", "おまけ", "bonus", "Files", "版", "SE", "BGM",
                           "RJ01234567", "作品 mp3 集", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_variant_folder_name(name));
  }
}

TEST(TrackPlace, PlaceOfAPath) {
  const TrackPlace p = track_place("Circle/RJ01234567/WAV/SEなし/Disc 2/03 End.WAV");
  // The disc folder is cut from the folder while the variant folders stay in it. Discs of one
  // variant thus share a folder value.
  EXPECT_EQ(p.folder, "Circle/RJ01234567/WAV/SEなし");
  EXPECT_EQ(p.disc, 2);
  EXPECT_EQ(p.variant, "WAV / SEなし");
  // The key is the variant in lower case with the spaces around the slash gone, so folders named
  // WAV and wav give one key.
  EXPECT_EQ(p.variant_key, "wav/seなし");
  EXPECT_EQ(p.name, "03 End.WAV");
  EXPECT_EQ(p.format, "wav");
  // Only the nearest folders are read: a disc folder further up stays a
  // folder of the path.
  const TrackPlace deep = track_place("CD1/RJ01234567/本編/mp3/flac/01.flac");
  EXPECT_EQ(deep.folder, "CD1/RJ01234567/本編/mp3/flac");
  EXPECT_EQ(deep.disc, std::nullopt);
  EXPECT_EQ(deep.variant, "mp3 / flac");
  const TrackPlace bare = track_place("01");
  EXPECT_EQ(bare.folder, "");
  EXPECT_EQ(bare.variant, "");
  EXPECT_EQ(bare.format, "");
  EXPECT_EQ(track_place(".hidden").format, "");
}

// Layouts of one work's tracks and the order they list in.
struct OrderCase {
  // Becomes the suffix of the test's name, so it must be unique and made of ASCII letters, digits
  // or underscores.
  const char* name;
  std::vector<std::string> shuffled;  // relative paths in the order they were added
  std::vector<std::string> ordered;
};

class TrackOrder : public ::testing::TestWithParam<OrderCase> {};

// Stands in for a stored track number: reads up to two leading digits of the file name, and 0
// means none. "01 a.mp3" gives 1, while "track_4.mp3" gives 0 and leaves the order to the name.
int64_t number_of(const std::string& path) {
  // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is taken as the
  // name.
  const std::string name = path.substr(path.rfind('/') + 1);
  if (name.size() < 2 || name[0] < '0' || name[0] > '9') return 0;
  return std::stoll(name.substr(0, 2));
}

TEST_P(TrackOrder, VariantThenDiscThenNumberThenName) {
  std::vector<PlacedTrack> tracks;
  int64_t id = 0;
  // The work's folder as the track list finds it: the one its tracks share.
  const std::string work_folder =
      tracks_folder({GetParam().shuffled.begin(), GetParam().shuffled.end()});
  for (const std::string& path : GetParam().shuffled) {
    PlacedTrack t;
    t.place = track_place(path, work_folder);
    // A zero leaves track_number empty, and such tracks are expected after the numbered ones.
    if (const int64_t n = number_of(path)) t.track_number = n;
    // Ids count from 1 in the order of the list, so id - 1 leads back to the path once the tracks
    // are sorted.
    t.id = ++id;
    tracks.push_back(std::move(t));
  }
  // std::sort is not stable, so each expected order has to come from the comparator and not from
  // the input order.
  std::sort(tracks.begin(), tracks.end(), track_order_less);
  std::vector<std::string> got;
  for (const PlacedTrack& t : tracks) got.push_back(GetParam().shuffled[t.id - 1]);
  EXPECT_EQ(got, GetParam().ordered);
}

// VariantsInsideDiscs is the case to check before changing the comparator: Disc 2/mp3 comes before
// Disc 1/wav, because the variant outranks the disc even when the disc folder is the outer one. In
// BonusFoldersAfterMainTracks 特典CD/Disc1 still lists after the main tracks, so bonus outranks
// both.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TrackOrder,
    ::testing::Values(
        OrderCase{"Variants",
                  {"W/wav/01.wav", "W/mp3/01.mp3", "W/wav/02.wav", "W/mp3/02.mp3"},
                  {"W/mp3/01.mp3", "W/mp3/02.mp3", "W/wav/01.wav", "W/wav/02.wav"}},
        OrderCase{"Discs",
                  {"W/Disc2/01.mp3", "W/Disc1/02.mp3", "W/Disc 10/01.mp3", "W/Disc1/01.mp3",
                   "W/Disc2/02.mp3"},
                  {"W/Disc1/01.mp3", "W/Disc1/02.mp3", "W/Disc2/01.mp3", "W/Disc2/02.mp3",
                   "W/Disc 10/01.mp3"}},
        OrderCase{"DiscsInsideVariants",
                  {"W/wav/CD1/01.wav", "W/mp3/CD2/01.mp3", "W/mp3/CD1/01.mp3", "W/wav/CD2/01.wav"},
                  {"W/mp3/CD1/01.mp3", "W/mp3/CD2/01.mp3", "W/wav/CD1/01.wav", "W/wav/CD2/01.wav"}},
        OrderCase{"VariantsInsideDiscs",
                  {"W/Disc 2/mp3/01.mp3", "W/Disc 1/wav/01.wav", "W/Disc 1/mp3/01.mp3"},
                  {"W/Disc 1/mp3/01.mp3", "W/Disc 2/mp3/01.mp3", "W/Disc 1/wav/01.wav"}},
        OrderCase{"UnnumberedNames",
                  {"W/RJ01234567_05.mp3", "W/RJ01234567_04.mp3", "W/RJ01234567_06.mp3",
                   "W/RJ01234567_07.mp3"},
                  {"W/RJ01234567_04.mp3", "W/RJ01234567_05.mp3", "W/RJ01234567_06.mp3",
                   "W/RJ01234567_07.mp3"}},
        OrderCase{"NaturalNameOrder",
                  {"W/track_10.mp3", "W/track_05.mp3", "W/track_4.mp3"},
                  {"W/track_4.mp3", "W/track_05.mp3", "W/track_10.mp3"}},
        OrderCase{"BonusFoldersAfterMainTracks",
                  {"W/Bonus Tracks/特典音声/01.mp3", "W/wav/02.wav", "W/おまけ/01.mp3",
                   "W/wav/01.wav", "W/Disc 2/01.mp3", "W/特典CD/Disc1/01.mp3"},
                  {"W/Disc 2/01.mp3", "W/wav/01.wav", "W/wav/02.wav",
                   "W/Bonus Tracks/特典音声/01.mp3", "W/おまけ/01.mp3", "W/特典CD/Disc1/01.mp3"}},
        // A bonus word in the work's title or in a folder above the work
        // makes no track a bonus track; its own bonus folder still does.
        OrderCase{"BonusWordInTheTitle",
                  {"【豪華特典付き】癒やしの添い寝/おまけ/01_おまけトーク.mp3",
                   "【豪華特典付き】癒やしの添い寝/本編/02_添い寝.mp3",
                   "【豪華特典付き】癒やしの添い寝/本編/01_耳かき.mp3"},
                  {"【豪華特典付き】癒やしの添い寝/本編/01_耳かき.mp3",
                   "【豪華特典付き】癒やしの添い寝/本編/02_添い寝.mp3",
                   "【豪華特典付き】癒やしの添い寝/おまけ/01_おまけトーク.mp3"}},
        OrderCase{"BonusWordsAboveTheWork",
                  {"特典まとめ/RJ01234567 【おまけ付き】耳かき/おまけ/01_おまけトーク.mp3",
                   "特典まとめ/RJ01234567 【おまけ付き】耳かき/02 添い寝.mp3",
                   "特典まとめ/RJ01234567 【おまけ付き】耳かき/01 耳かき.mp3"},
                  {"特典まとめ/RJ01234567 【おまけ付き】耳かき/01 耳かき.mp3",
                   "特典まとめ/RJ01234567 【おまけ付き】耳かき/02 添い寝.mp3",
                   "特典まとめ/RJ01234567 【おまけ付き】耳かき/おまけ/01_おまけトーク.mp3"}},
        OrderCase{"BonusFoldersInsideTheWorksSubfolders",
                  {"W/mp3/特典音声/01.mp3", "W/mp3/本編/02.mp3", "W/mp3/本編/01.mp3",
                   "W/wav/特典音声/01.wav", "W/wav/本編/01.wav"},
                  {"W/mp3/本編/01.mp3", "W/mp3/本編/02.mp3", "W/wav/本編/01.wav",
                   "W/mp3/特典音声/01.mp3", "W/wav/特典音声/01.wav"}},
        OrderCase{"NumberedPartFolders",
                  {"W/02_おまけ/01.mp3", "W/01_本編/02.mp3", "W/01_本編/01.mp3"},
                  {"W/01_本編/01.mp3", "W/01_本編/02.mp3", "W/02_おまけ/01.mp3"}},
        OrderCase{"DottedPartFolders",
                  {"W/2.おまけ/01.mp3", "W/1.本編/02.mp3", "W/1.本編/01.mp3"},
                  {"W/1.本編/01.mp3", "W/1.本編/02.mp3", "W/2.おまけ/01.mp3"}},
        OrderCase{"LabelledAndCountedDiscFolders",
                  {"W/Disc2_本編/01.mp3", "W/Disc1_本編/02.mp3", "W/Disc1_本編/01.mp3",
                   "V/2枚目/01.mp3", "V/1枚目/01.mp3"},
                  {"V/1枚目/01.mp3", "V/2枚目/01.mp3", "W/Disc1_本編/01.mp3", "W/Disc1_本編/02.mp3",
                   "W/Disc2_本編/01.mp3"}},
        OrderCase{"NumberedBeforeUnnumbered",
                  {"W/intro.mp3", "W/02 b.mp3", "W/01 a.mp3"},
                  {"W/01 a.mp3", "W/02 b.mp3", "W/intro.mp3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackPlace, OnlyFoldersBelowTheWorkAreBonusFolders) {
  EXPECT_FALSE(track_place("【豪華特典付き】W/01.mp3", "【豪華特典付き】W").bonus);
  EXPECT_TRUE(track_place("【豪華特典付き】W/おまけ/01.mp3", "【豪華特典付き】W").bonus);
  EXPECT_FALSE(track_place("おまけ集/W/01.mp3", "おまけ集/W").bonus);
  // Without the work's folder (or with one the path is not in) every
  // folder counts.
  EXPECT_TRUE(track_place("おまけ集/W/01.mp3").bonus);
  EXPECT_TRUE(track_place("おまけ集/W/01.mp3", "おまけ集/W2").bonus);
  EXPECT_EQ(tracks_folder({"a/b/c/1.mp3", "a/b/d/2.mp3", "a/b/3.mp3"}), "a/b");
  // bc and b share a letter but are different folders, so the common part is cut back to a.
  EXPECT_EQ(tracks_folder({"a/bc/1.mp3", "a/b/2.mp3"}), "a");
  EXPECT_EQ(tracks_folder({"a/1.mp3", "b/2.mp3"}), "");
  EXPECT_EQ(tracks_folder({"a/b/1.mp3"}), "a/b");
  EXPECT_EQ(tracks_folder({}), "");
}

TEST(TrackPlace, StoredDiscWinsOverTheFolders) {
  PlacedTrack stored;
  stored.place = track_place("W/Disc 1/01.mp3");
  // The folder alone would say disc 1 and put this track first; the stored 3 puts it after the
  // other track's disc 2.
  stored.disc_number = 3;
  stored.id = 1;
  PlacedTrack folder;
  folder.place = track_place("W/Disc 2/01.mp3");
  folder.id = 2;
  EXPECT_TRUE(track_order_less(folder, stored));
  EXPECT_FALSE(track_order_less(stored, folder));
}

TEST(TrackPlace, NumberingKeysTellFoldersAndFormatsApart) {
  // The rest of the file name does not enter the key and the extension's case is ignored, so both
  // files belong to one numbering.
  EXPECT_EQ(track_numbering_key("/lib/W/mp3/01.mp3"), track_numbering_key("/lib/W/mp3/01 b.MP3"));
  EXPECT_NE(track_numbering_key("/lib/W/mp3/01.mp3"), track_numbering_key("/lib/W/wav/01.wav"));
  // Two formats side by side in one folder are numbered apart, so 01.mp3 and 01.wav do not claim
  // the same number twice.
  EXPECT_NE(track_numbering_key("/lib/W/01.mp3"), track_numbering_key("/lib/W/01.wav"));
  EXPECT_NE(track_numbering_key("/lib/W/Disc 1/01.mp3"),
            track_numbering_key("/lib/W/Disc 2/01.mp3"));
}

}  // namespace
}  // namespace corvale::catalog
