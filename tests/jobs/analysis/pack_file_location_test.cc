// Locating the files of a translation pack, with a fake source-tree search.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "jobs/analysis/pack_file_location.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::jobs {
namespace {

namespace fs = std::filesystem;

// Answers from a table by file name and records every name asked for.
class FakeFinder : public PartPathFinder {
 public:
  // A name without an entry here is answered with nullopt, which sends the search on to the pack
  // folder.
  std::map<std::string, std::vector<fs::path>> found;
  // Mutable because the overridden search is const and still has to record its calls.
  mutable std::vector<std::string> asked;

  std::optional<std::vector<fs::path>> split_part_paths(
      const fs::path&, const records::PackFile& file) const override {
    asked.push_back(file.name);
    auto it = found.find(file.name);
    if (it == found.end()) return std::nullopt;
    return it->second;
  }
};

records::PackFile entry(std::string name, uint64_t bytes) {
  records::PackFile f;
  f.name = std::move(name);
  f.bytes = bytes;
  return f;
}

class PackFileLocationTest : public ::testing::Test {
 protected:
  // The content is filler; what counts is the exact size, which is compared with the bytes of the
  // pack entry.
  void install(const std::string& name, size_t bytes) {
    corvale::testing::write_file((pack_dir_ / name).string(), std::string(bytes, 'x'));
  }
  Result<std::vector<fs::path>, PackMissing> locate(const records::PackFile& f) {
    return locate_pack_file(finder_, f, pack_dir_, source_dir_);
  }

  // Must stay above the two paths: members are initialised in the order of declaration, and both
  // paths are built from this one.
  corvale::testing::TempDir dir_;
  fs::path pack_dir_ = dir_ / "pack";
  fs::path source_dir_ = dir_ / "source";
  FakeFinder finder_;
};

TEST_F(PackFileLocationTest, PrefersTheSourceTreeThenTheInstalledFile) {
  finder_.found["model.gguf"] = {source_dir_ / "model.gguf"};
  finder_.found["big.bin"] = {source_dir_ / "big.bin.001", source_dir_ / "big.bin.002",
                              source_dir_ / "big.bin.003"};
  // Its 1 byte would not match the 10 asked for below, so a lookup that tried the pack folder
  // first would fail.
  install("model.gguf", 1);  // not looked at: the source has it
  install("tok.json", 5);
  install("other.json", 4);

  EXPECT_EQ(locate(entry("model.gguf", 10)).value(), finder_.found["model.gguf"]);
  EXPECT_EQ(locate(entry("big.bin", 30)).value(), finder_.found["big.bin"]);
  // Success with an empty list means the installed file serves and there are no source parts to
  // read.
  EXPECT_EQ(locate(entry("tok.json", 5)).value(), std::vector<fs::path>{});
  // The file is there with 4 bytes instead of 5, and a wrong size is reported just like an absent
  // file.
  EXPECT_EQ(locate(entry("other.json", 5)).error(), PackMissing{"other.json"});
  // Asks for 0 bytes, so a file that does not exist must not pass as one of size zero.
  EXPECT_EQ(locate(entry("absent.bin", 0)).error(), PackMissing{"absent.bin"});
}

TEST_F(PackFileLocationTest, NamesThatLeaveThePackFolderAreMissing) {
  // Has the 3 bytes that every entry below asks for, so size cannot be the reason for a refusal.
  // Two of the names even lead back to this file and are refused for their ".." alone, while "sub"
  // exists but is a folder.
  install("inside.bin", 3);
  fs::create_directories(pack_dir_ / "sub");
  for (const std::string name : {"", ".", "..", "../pack/inside.bin", "sub/../inside.bin", "sub"})
    EXPECT_EQ(locate(entry(name, 3)).error(), PackMissing{name}) << name;
}

TEST_F(PackFileLocationTest, TheWalkStopsAtTheFirstMissingFile) {
  finder_.found["a.bin"] = {source_dir_ / "a.bin"};
  finder_.found["c.bin"] = {source_dir_ / "c.bin"};
  const std::vector<records::PackFile> files = {entry("a.bin", 1), entry("b.bin", 1),
                                                entry("c.bin", 1)};
  auto located = locate_pack_files(finder_, files, pack_dir_, source_dir_);
  ASSERT_FALSE(located.ok());
  EXPECT_EQ(located.error(), PackMissing{"b.bin"});
  // "c.bin" is never asked for, although the finder knows it: the first failure ends the walk and
  // is the one reported.
  EXPECT_EQ(finder_.asked, (std::vector<std::string>{"a.bin", "b.bin"}));

  install("b.bin", 1);
  finder_.asked.clear();
  located = locate_pack_files(finder_, files, pack_dir_, source_dir_);
  ASSERT_TRUE(located.ok());
  // One list per pack file in the order of the input. The empty one in the middle stands for the
  // installed "b.bin" and keeps the positions aligned.
  EXPECT_EQ(*located, (std::vector<std::vector<fs::path>>{
                          {source_dir_ / "a.bin"}, {}, {source_dir_ / "c.bin"}}));
}

}  // namespace
}  // namespace corvale::jobs
