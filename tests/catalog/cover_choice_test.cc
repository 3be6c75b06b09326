// The front cover of a work among its back covers, bonus covers, bonus
// illustrations and scans, and the folder names that never title a work.
#include "catalog/cover_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/folder_plan.h"
#include "catalog/product_candidates.h"

namespace corvale::catalog {
namespace {

// The image that wins among `images` (first given first), by rank alone.
std::string best_of(const std::vector<std::string>& images) {
  // The list must not be empty, since front() needs an element. A later image replaces the current
  // choice only when better_cover prefers it, so the result is the winner of a single pass in the
  // given order.
  std::string best = images.front();
  for (const std::string& image : images)
    if (better_cover(cover_rank(image), cover_rank(best))) best = image;
  return best;
}

// All but the last case put the wanted image second, so it has to beat the first one and cannot
// win merely by its position. Together the cases weigh two things against each other: what the
// file name says and which folder the file lies in.
TEST(CoverChoiceTest, TheFrontCoverInTheWorksOwnFolderWins) {
  struct Case {
    const char* what;
    std::vector<std::string> images;
    std::string want;
  } cases[] = {
      {"back cover named like a cover",
       {"RJ01234567/cover_back.jpg", "RJ01234567/cover.jpg"},
       "RJ01234567/cover.jpg"},
      {"back cover first, plain back name",
       {"RJ01234567/back.png", "RJ01234567/jacket.png"},
       "RJ01234567/jacket.png"},
      {"表紙裏 against 表紙", {"Work/表紙裏.png", "Work/表紙.png"}, "Work/表紙.png"},
      {"bonus folder's 表紙 against the own folder's cover",
       {"Work/特典/表紙.png", "Work/cover.jpg"},
       "Work/cover.jpg"},
      {"bonus folder's 表紙 against an own-folder image without a cover name",
       {"Work/特典/表紙.png", "Work/RJ01234567.jpg"},
       "Work/RJ01234567.jpg"},
      {"bonus illustration against the store main image",
       {"RJ01234567/特典イラスト/illust01.png", "RJ01234567/RJ01234567_img_main.jpg"},
       "RJ01234567/RJ01234567_img_main.jpg"},
      {"bonus-named cover against a front",
       {"Work/cover_bonus.jpg", "Work/folder.jpg"},
       "Work/folder.jpg"},
      {"scans folder's cover against the own folder's cover",
       {"Work/scans/cover.jpg", "Work/front.jpg"},
       "Work/front.jpg"},
      {"scans folder's cover against an image without a cover name",
       {"Work/page1.jpg", "Work/scans/cover.jpg"},
       "Work/scans/cover.jpg"},
      {"a background is no back cover",
       {"Work/background.png", "Work/back.png"},
       "Work/background.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(best_of(c.images), c.want) << c.what;
}

// The name is judged as a whole, not by how it begins: "特典イラスト" is made only of container words,
// while "特典付き作品" and "Illustrated Tales" go on to say something else and can be titles. Case and
// an inner space make no difference. A leading number such as "01_" or "2." is passed over, so
// "01_本編" is untitled, but "01_耳かき" still has a name of its own left.
TEST(CoverChoiceTest, ContainerAndImageFolderNamesNeverTitleAWork) {
  struct Case {
    const char* name;
    bool untitled;
  } cases[] = {
      {"scans", true},         {"Scans", true},
      {"scan", true},          {"スキャン", true},
      {"画像", true},          {"images", true},
      {"特典", true},          {"特典イラスト", true},
      {"特典 イラスト", true}, {"おまけ画像", true},
      {"bonus", true},         {"covers", true},
      {"Artwork", true},       {"mp3", true},
      {"ジャケット", true},    {"Disc 1", false},  // disc folders keep their own title rule
      {"CD2", false},          {"Work name", false},
      {"特典付き作品", false}, {"Illustrated Tales", false},
      {"01_本編", true},       {"2.おまけ", true},
      {"02_特典画像", true},   {"Disc1_本編", false},
      {"1枚目", false},        {"01_耳かき", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_untitled_folder_name(c.name), c.untitled) << c.name;
}

// The root and the remaining fields are the same for every row, so the cases differ only in path,
// kind and media id. The expected covers are these media ids.
FolderFileRow row(std::string rel, std::string kind, int64_t media) {
  return FolderFileRow{"/lib", std::move(rel), std::move(kind), 1, media, false};
}

// The folder works' covers follow the same rank; an image-only folder beside
// a track folder stays out of it.
TEST(CoverChoiceTest, FolderWorkCovers) {
  struct Case {
    const char* what;
    std::vector<FolderFileRow> rows;
    std::vector<std::pair<std::string, std::optional<int64_t>>> want;  // folder, cover
  } cases[] = {
      {"back cover named first",
       {row("Work/01.mp3", "audio", 1), row("Work/cover_back.jpg", "image", 2),
        row("Work/cover.jpg", "image", 3)},
       {{"Work", 3}}},
      {"bonus folder's 表紙 and the own folder's main image",
       {row("Work/01.mp3", "audio", 1), row("Work/特典/表紙.png", "image", 2),
        row("Work/Work_img_main.jpg", "image", 3)},
       {{"Work", 3}}},
      {"scans folder inside the track folder gives the cover when nothing better",
       {row("Work/01.mp3", "audio", 1), row("Work/scans/cover.jpg", "image", 2),
        row("Work/scans/back.jpg", "image", 3)},
       {{"Work", 2}}},
      {"image-only folder beside the track folder",
       {row("Work/01.mp3", "audio", 1), row("Work 画像/cover.jpg", "image", 2)},
       {{"Work", std::nullopt}}},
  };
  for (const Case& c : cases) {
    // Plans are compared with the expectations by position, and the size check must stop the test
    // first because the loop indexes c.want with the plan's index. In the last case the size also
    // matters by itself: "Work 画像" holds no track and must not produce a second plan, nor lend its
    // image to "Work".
    const std::vector<FolderPlan> plans = plan_folder_links(c.rows);
    ASSERT_EQ(plans.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < plans.size(); ++i) {
      EXPECT_EQ(plans[i].folder, c.want[i].first) << c.what;
      EXPECT_EQ(plans[i].cover, c.want[i].second) << c.what;
    }
  }
}

// A folder that carries the code gives a title only if what remains beside the code is more than a
// container name. In the first path the inner folder leaves "scans", so the title comes from the
// outer one, "作品". The second path has no other code folder to turn to and ends without a title.
// In the third the bracketed circle is still returned although the title is absent, so the two
// results are independent.
TEST(CoverChoiceTest, ACodeFolderNamedOnlyAsAContainerGivesNoTitle) {
  struct Case {
    const char* path;
    std::optional<std::string> title;
    std::optional<std::string> circle;
  } cases[] = {
      {"/lib/RJ01234567 作品/RJ01234567 scans/01.jpg", "作品", std::nullopt},
      {"/lib/RJ01234567_画像/01.jpg", std::nullopt, std::nullopt},
      {"/lib/[サークル] RJ01234567 特典イラスト/01.png", std::nullopt, "サークル"},
      {"/lib/RJ01234567 作品/scans/01.jpg", "作品", std::nullopt},
  };
  for (const Case& c : cases) {
    const CleanedTitle got = code_folder_title(c.path, "RJ01234567");
    EXPECT_EQ(got.title, c.title) << c.path;
    EXPECT_EQ(got.circle, c.circle) << c.path;
  }
}

}  // namespace
}  // namespace corvale::catalog
