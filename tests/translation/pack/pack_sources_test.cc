#include "translation/pack/pack_sources.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jobs/analysis/pack_file_location.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::translation {
namespace {

namespace fs = std::filesystem;
using corvale::testing::write_file;

records::PackFile model_file(uint64_t bytes, std::string name = "model.gguf") {
  records::PackFile f;
  f.name = std::move(name);
  f.bytes = bytes;
  return f;
}

class SplitPartPathsTest : public ::testing::Test {
 protected:
  std::string at(std::string_view rel) const { return dir_ / rel; }
  void put(std::string_view rel, size_t bytes) { write_file(at(rel), std::string(bytes, 'x')); }
  std::vector<std::string> found(const records::PackFile& f) const {
    auto parts = split_part_paths(dir_.path(), f);
    if (!parts) return {"none"};
    std::vector<std::string> out;
    for (const PartPath& p : *parts) {
      out.push_back(p.path.string().substr(dir_.path().size() + 1) + ":" + std::to_string(p.bytes));
    }
    return out;
  }

  corvale::testing::TempDir dir_;
};

TEST_F(SplitPartPathsTest, WholeFileOfTheRightSize) {
  put("a/b/model.gguf", 10);
  EXPECT_EQ(found(model_file(10)), std::vector<std::string>{"a/b/model.gguf:10"});
  // Another size is not an answer.
  EXPECT_EQ(found(model_file(11)), std::vector<std::string>{"none"});
}

TEST_F(SplitPartPathsTest, NumberedPartsInASubfolderComeInNumberOrder) {
  put("dl/model.gguf.003", 1);
  put("dl/model.gguf.001", 4);
  put("dl/model.gguf.002", 3);
  put("dl/model.gguf.005", 9);  // after the gap at .004: not part of the run
  EXPECT_EQ(found(model_file(8)),
            (std::vector<std::string>{"dl/model.gguf.001:4", "dl/model.gguf.002:3",
                                      "dl/model.gguf.003:1"}));
}

TEST_F(SplitPartPathsTest, PartsThatDoNotAddUpAreSkippedAndTheWalkGoesOn) {
  put("one/model.gguf.001", 4);
  put("one/model.gguf.002", 3);
  put("one/two/model.gguf", 9);
  EXPECT_EQ(found(model_file(9)), std::vector<std::string>{"one/two/model.gguf:9"});
  // More parts than the file holds: no prefix of the run is taken either.
  EXPECT_EQ(found(model_file(4)), std::vector<std::string>{"none"});
}

TEST_F(SplitPartPathsTest, LinksAreNeitherCandidatesNorFollowed) {
  put("outside/model.gguf", 10);
  put("outside/model.gguf.001", 10);
  fs::create_directories(at("chosen"));
  fs::create_symlink(at("outside"), at("chosen/linked-folder"));
  fs::create_symlink(at("outside/model.gguf"), at("chosen/model.gguf"));
  fs::create_directories(at("chosen/sub"));
  fs::create_symlink(at("outside/model.gguf.001"), at("chosen/sub/model.gguf.001"));
  EXPECT_FALSE(split_part_paths(at("chosen"), model_file(10)));

  // A part after the first that is a link ends the run.
  put("p/model.gguf.001", 4);
  fs::create_symlink(at("outside/model.gguf"), at("p/model.gguf.002"));
  EXPECT_FALSE(split_part_paths(at("p"), model_file(14)));
  EXPECT_EQ(split_part_paths(at("p"), model_file(4))->size(), 1u);
}

TEST_F(SplitPartPathsTest, AChosenFolderThatIsALinkIsWalked) {
  put("real/model.gguf", 10);
  fs::create_symlink(at("real"), at("chosen"));
  auto parts = split_part_paths(at("chosen"), model_file(10));
  ASSERT_TRUE(parts);
  EXPECT_EQ(fs::path(parts->at(0).path).filename(), "model.gguf");
}

TEST_F(SplitPartPathsTest, NamesAreComparedAsText) {
  // An ill-formed byte reads as U+FFFD; the parts keep their raw names.
  put("x/model\xFF.gguf", 3);
  put("y/tok\xFF.bin.001", 2);
  put("y/tok\xFF.bin.002", 2);
  EXPECT_EQ(found(model_file(3, "model\xEF\xBF\xBD.gguf")),
            std::vector<std::string>{"x/model\xFF.gguf:3"});
  EXPECT_EQ(found(model_file(4, "tok\xEF\xBF\xBD.bin")),
            (std::vector<std::string>{"y/tok\xFF.bin.001:2", "y/tok\xFF.bin.002:2"}));
}

TEST_F(SplitPartPathsTest, FourLevelsBelowAreSeenFiveAreNot) {
  put("1/2/3/model.gguf", 10);       // four levels below the chosen folder
  put("1/2/3/4/model.gguf.001", 7);  // five levels below
  EXPECT_EQ(found(model_file(10)), std::vector<std::string>{"1/2/3/model.gguf:10"});
  EXPECT_EQ(found(model_file(7)), std::vector<std::string>{"none"});
}

// The first folder of a two-folder listing, as the file system orders it.
std::string first_listed(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  std::string first;
  while (dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") {
      first = name;
      break;
    }
  }
  ::closedir(dir);
  return first;
}

TEST_F(SplitPartPathsTest, OnlyTheFirstTenThousandWalkResultsAreLookedAt) {
  // The chosen folder holds two folders; the one listed first is filled, the
  // other holds the file. Walk order: the chosen folder, the first folder,
  // its fillers, the second folder, the file, so with F fillers the file is
  // result F + 4.
  struct Case {
    size_t fillers;
    bool seen;
  };
  for (const Case c : {Case{9'996, true}, Case{9'997, false}}) {
    corvale::testing::TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    const std::string fill = dir / first_listed(dir.path());
    const std::string other = dir / (first_listed(dir.path()) == "a" ? "b" : "a");
    for (size_t i = 0; i < c.fillers; ++i) write_file(fill + "/f" + std::to_string(i), "");
    write_file(other + "/model.gguf", "0123456789");
    EXPECT_EQ(split_part_paths(dir.path(), model_file(10)).has_value(), c.seen) << c.fillers;
  }
}

TEST_F(SplitPartPathsTest, TheFinderHandsThePathsToTheJobsLocation) {
  put("src/model.gguf.001", 2);
  put("src/model.gguf.002", 3);
  auto located = jobs::locate_pack_file(PackPartFinder{}, model_file(5), at("pack"), at("src"));
  ASSERT_TRUE(located.ok());
  EXPECT_EQ(*located, (std::vector<fs::path>{at("src/model.gguf.001"), at("src/model.gguf.002")}));
}

}  // namespace
}  // namespace corvale::translation
