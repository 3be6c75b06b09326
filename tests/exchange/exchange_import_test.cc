// Reading exchange folders back: which files are read and in what order,
// the size and count limits, the record rules, and the failures that stop
// the whole read.
#include "exchange/exchange_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvale::exchange {
namespace {

namespace fs = std::filesystem;

// Writes small exchange folders to disk and checks what read_exchange_folder makes of them. The
// fixture's tests place files or links below a temporary root, call read, and look at a result
// that holds either the record lists or one error text. Two outcomes must stay apart: an oversized
// file or an unfollowed link is named in `skipped` and the read goes on, while a malformed,
// unreadable or non-regular record file ends the read with an error that starts with its path.
class ExchangeImport : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }
  void put(const std::string& rel, const std::string& text) {
    // Parent folders are made as needed, so one call can set up a sub-folder together with its
    // first file.
    const fs::path p = root() / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any read.
    std::ofstream(p, std::ios::binary) << text;
  }
  // Joins in the same way as put, so expected messages can be compared as whole strings.
  std::string path_of(const std::string& rel) const { return (root() / rel).string(); }
  Result<ExchangeFolder, std::string> read(ExchangeReadLimits limits = {}) {
    return read_exchange_folder(root().string(), limits);
  }

 private:
  corvale::testing::TempDir dir_;
};

// Keeps the order of the list, which is what the order tests compare.
std::vector<std::string> names(const std::vector<PerformerJson>& list) {
  std::vector<std::string> out;
  for (const PerformerJson& p : list) out.push_back(p.name);
  return out;
}

TEST(ExchangeJsonName, OnlyTheExactExtensionAfterTheLastDot) {
  // Something must stand before the last dot: "..json" has a single dot there and is taken, while
  // ".json" has nothing and is not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a.json", true},   {"a.b.json", true}, {".x.json", true},  {"..json", true},
      {".json", false},   {"X.JSON", false},  {"a.Json", false},  {"notes.txt", false},
      {"json", false},    {"a.json.bak", false}, {"a.", false},   {"..", false},
  };
  for (const auto& [name, taken] : cases) EXPECT_EQ(is_exchange_json_name(name), taken) << name;
}

TEST_F(ExchangeImport, FilesAreReadInTheByteOrderOfTheirNamesAndOthersAreLeftAlone) {
  // Written out of order, so the expected order cannot come from the order of creation.
  put("performers/b.json", R"({"name":"b"})");
  put("performers/A.json", R"({"name":"A"})");
  put("performers/a.json", R"({"name":"a"})");
  put("performers/10.json", R"({"name":"10"})");
  put("performers/9.json", R"({"name":"9"})");
  // Not record files: none of these is opened (each would fail the read).
  put("performers/notes.txt", "not json");
  put("performers/.json", "not json");
  put("performers/X.JSON", "not json");
  put("readme.json", "not json");
  put("other/x.json", "not json");
  auto folder = read();
  ASSERT_TRUE(folder) << folder.error();
  // Names compare as bytes, not as numbers or letters of a language: '1' is below '9', so 10 comes
  // before 9, and capitals come before small letters.
  EXPECT_EQ(names(folder->performers), (std::vector<std::string>{"10", "9", "A", "a", "b"}));
}

TEST_F(ExchangeImport, AFolderWithoutSubFoldersReadsAsFiveEmptyLists) {
  put("notes.txt", "x");
  auto folder = read();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->performers.empty() && folder->studios.empty() && folder->tags.empty() &&
              folder->scenes.empty() && folder->images.empty());
  // A missing chosen folder reads the same way.
  auto missing = read_exchange_folder(path_of("nowhere"));
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_TRUE(missing->performers.empty());
}

TEST_F(ExchangeImport, TheCountLimitKeepsTheFirstNamesAndNeverOpensTheRest) {
  put("performers/a.json", R"({"name":"a"})");
  put("performers/b.json", R"({"name":"b"})");
  // Past the limit: a file that would stop the read if it were opened.
  put("performers/c.json", "{broken");
  // The limit applies to the sorted names, so a and b are kept and c is cut.
  auto folder = read(ExchangeReadLimits{.max_files = 2});
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(names(folder->performers), (std::vector<std::string>{"a", "b"}));
  // The counterpart of the check above: with room for a third file c.json is opened, and its
  // broken text fails the read.
  EXPECT_FALSE(read(ExchangeReadLimits{.max_files = 3}));
}

TEST_F(ExchangeImport, AFileOfTheLimitIsReadAndOneByteMoreIsSkipped) {
  const std::string head = R"({"name":"big","aliases":[")";
  const std::string tail = "\"]}";
  // The filler is whatever the limit leaves beside head and tail, so the file is valid JSON of
  // exactly the limit.
  const std::string at_limit =
      head + std::string(kMaxExchangeFileBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(at_limit.size(), kMaxExchangeFileBytes);
  put("performers/a.json", at_limit);
  // One filler byte more and still valid JSON, so its size is the only reason to leave it out.
  put("performers/b.json", head + std::string(kMaxExchangeFileBytes - head.size() - tail.size() + 1, 'x') + tail);
  put("performers/c.json", R"({"name":"after"})");
  auto folder = read();
  ASSERT_TRUE(folder) << folder.error();
  // "after" shows that the read goes on behind the skipped file.
  EXPECT_EQ(names(folder->performers), (std::vector<std::string>{"big", "after"}));
  // The skipped file is named, and each record keeps the file it came from.
  EXPECT_EQ(folder->skipped,
            (std::vector<std::string>{path_of("performers/b.json") + ": larger than 4 MiB, skipped"}));
  // This list runs parallel to `performers`: entry i is the file of record i, and the skipped file
  // has no entry in either.
  EXPECT_EQ(folder->performer_files,
            (std::vector<std::string>{path_of("performers/a.json"), path_of("performers/c.json")}));
}

TEST_F(ExchangeImport, ASubFolderLinkedOutOfTheChosenFolderIsNotFollowed) {
  // Inside corvale this name finds corvale::testing and not gtest's namespace, which is why the
  // fixture's base class is written with a leading ::. The second temporary folder lies outside
  // the root.
  testing::TempDir outside;
  fs::create_directories(fs::path(outside.path()) / "tags");
  std::ofstream(fs::path(outside.path()) / "tags/a.json") << R"({"name":"from outside"})";
  // "kept" is not a sub-folder the reader looks for, so this record can only be reached through
  // the studios link.
  put("kept/a.json", R"({"name":"inside"})");
  fs::create_directory_symlink(fs::path(outside.path()) / "tags", root() / "tags");
  // A link that stays inside the chosen folder is followed.
  fs::create_directory_symlink(root() / "kept", root() / "studios");
  auto folder = read();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->tags.empty());
  ASSERT_EQ(folder->studios.size(), 1u);
  EXPECT_EQ(folder->studios[0].name, "inside");
  EXPECT_EQ(folder->skipped,
            (std::vector<std::string>{
                path_of("tags") + ": a link to a place outside the chosen folder, not followed"}));
}

// The record rules, file by file: what a text reads as, or the error that
// stops the read.
TEST_F(ExchangeImport, RecordRules) {
  struct Case {
    std::string folder;
    std::string text;
    std::string error_part;  // empty: the text reads
  };
  // A record may be an object or a list of its members in order, so ["A",["B"]] is a name and its
  // aliases, and a third entry is too much. Unknown members are passed over whatever they hold,
  // but a repeated known one is refused. Null is accepted for an optional member such as
  // parent_studio, not for a name or a flag. Whole-number members take neither 12.5 nor 1e3, while
  // seconds may be written without a fraction.
  const std::vector<Case> cases = {
      {"performers", "{}", ""},
      {"performers", R"({"name":"A","extra":[{"x":[1,{"y":null}]},true]})", ""},
      {"performers", R"({"name":"A","name":"B"})", "duplicate field `name`"},
      {"performers", R"({"name":null})", "invalid type: null, expected a string"},
      {"performers", R"(["A",["B"]])", ""},
      {"performers", R"(["A",[],"C"])", "trailing characters"},
      {"performers", R"("A")", "expected struct PerformerJson"},
      {"performers", "\xEF\xBB\xBF{}", "at line 1 column"},
      {"performers", R"({"name":"A"} x)", "trailing characters"},
      {"studios", R"({"parent_studio":null})", ""},
      {"scenes", R"({"play_duration":12.5})", "expected i64"},
      // Past the 64-bit range: read (saturated), then refused by the checks.
      {"scenes", R"({"play_count":9223372036854775808})", ""},
      {"scenes", R"({"rating":-99999999999999999999999})", ""},
      {"scenes", R"({"rating":"1"})", "expected i64"},
      {"scenes", R"({"rating":1e3})", "expected i64"},
      {"scenes", R"({"resume_time":12})", ""},
      {"scenes", R"({"organized":null})", "expected a boolean"},
      {"scenes", R"({"markers":[{"seconds":1,"tags":["a"]}],"fingerprints":[["oshash","ab"]]})", ""},
      {"scenes", R"({"markers":[{"seconds":"1"}]})", "expected f64"},
      {"images", R"({"files":"/a.jpg"})", "expected a sequence"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty root; a refused file left from an earlier case would fail the
    // later ones.
    fs::remove_all(root());
    fs::create_directories(root());
    put(c.folder + "/x.json", c.text);
    auto folder = read();
    if (c.error_part.empty()) {
      // The message is only built when the check fails, so error() is not called on a result that
      // holds a folder.
      EXPECT_TRUE(folder) << c.text << ": " << folder.error();
      continue;
    }
    ASSERT_FALSE(folder) << c.text;
    const std::string prefix = path_of(c.folder + "/x.json") + ": ";
    // rfind from position 0 finds the prefix only at the very start, so the error must begin with
    // the file's path.
    EXPECT_EQ(folder.error().rfind(prefix, 0), 0u) << folder.error();
    EXPECT_NE(folder.error().find(c.error_part), std::string::npos) << c.text << ": " << folder.error();
    EXPECT_NE(folder.error().find(" at line "), std::string::npos) << folder.error();
  }
}

TEST_F(ExchangeImport, ValuesReadAsTheirFieldsSay) {
  put("performers/1.json", "{}");
  put("performers/2.json", R"(["A",["B"]])");
  put("studios/1.json", R"({"parent_studio":null})");
  put("tags/1.json", R"({"name":"t","aliases":["x"],"parents":["p"],"unknown":{"deep":[]}})");
  put("scenes/1.json", R"({"title":"T","rating":0,"resume_time":12,"play_duration":3,
      "markers":[{"title":"m","seconds":1.5,"end_seconds":null,"tags":["a"]}],
      "fingerprints":[{"type":"oshash","fingerprint":"ABCD"}],"files":["/v/a.mp4"],
      "created_at":"2024-01-01T00:00:00Z"})");
  put("images/1.json", R"({"organized":true})");
  auto folder = read();
  ASSERT_TRUE(folder) << folder.error();
  ASSERT_EQ(folder->performers.size(), 2u);
  // An empty object is a valid record with every member at its default.
  EXPECT_EQ(folder->performers[0], PerformerJson{});
  EXPECT_EQ(folder->performers[1], (PerformerJson{"A", {"B"}}));
  ASSERT_EQ(folder->studios.size(), 1u);
  EXPECT_EQ(folder->studios[0], StudioJson{});
  ASSERT_EQ(folder->tags.size(), 1u);
  EXPECT_EQ(folder->tags[0], (TagJson{"t", {"x"}, {"p"}}));
  ASSERT_EQ(folder->scenes.size(), 1u);
  const SceneJson& s = folder->scenes[0];
  EXPECT_EQ(s.title, "T");
  // A written 0 is a rating of its own, not a missing one.
  EXPECT_EQ(s.rating, 0);
  EXPECT_EQ(s.resume_time, 12.0);
  EXPECT_EQ(s.play_duration, 3);
  EXPECT_FALSE(s.organized);
  ASSERT_EQ(s.markers.size(), 1u);
  EXPECT_EQ(s.markers[0].seconds, 1.5);
  // A null end reads the same as no end at all.
  EXPECT_FALSE(s.markers[0].end_seconds);
  ASSERT_EQ(s.fingerprints.size(), 1u);
  EXPECT_EQ(s.fingerprints[0].fingerprint, "ABCD");  // kept as written
  EXPECT_EQ(s.files, (std::vector<std::string>{"/v/a.mp4"}));
  EXPECT_EQ(s.created_at, "2024-01-01T00:00:00Z");
  // A time that is not in the file stays unset, and one that is there is kept as its text.
  EXPECT_FALSE(s.updated_at);
  ASSERT_EQ(folder->images.size(), 1u);
  EXPECT_TRUE(folder->images[0].organized);
}

TEST_F(ExchangeImport, TheFirstFailureEndsTheReadBeforeLaterFoldersAreListed) {
  // Both files are malformed, so the path in the error shows which was reached first: tags are
  // read before scenes.
  put("tags/a.json", "{");
  // A later folder whose listing would fail the test if it were read.
  put("scenes/a.json", R"({"title":1})");
  auto folder = read();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().rfind(path_of("tags/a.json") + ": ", 0), 0u) << folder.error();
}

// Entries that are not regular files stop the read at once instead of
// blocking it or being followed.
TEST_F(ExchangeImport, OnlyRegularFilesAreRead) {
  // This also makes the performers folder, which mkfifo and create_directory below would not do;
  // the .txt name keeps the file itself out of the read.
  put("performers/target.txt", R"({"name":"outside"})");
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    std::string error;
  };
  // Opening a fifo for reading normally waits for a writer, and none comes here, so a reader that
  // opened it that way would hang the test.
  const std::vector<Case> cases = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "x.json: not a regular file"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "x.json: Is a directory"},
  };
  for (const Case& c : cases) {
    const fs::path p = root() / "performers/x.json";
    // Both cases use the same name, so what the last one made has to go first.
    fs::remove_all(p);
    // A failed ASSERT inside the lambda leaves only the lambda, not the test.
    c.make(p);
    auto folder = read();
    ASSERT_FALSE(folder) << c.what;
    EXPECT_EQ(folder.error(), path_of("performers/") + c.error) << c.what;
  }
}

// A record file that is a link, inside the chosen folder or out of it or
// dangling, is named and passed over; the read goes on.
TEST_F(ExchangeImport, ALinkedRecordFileIsNamedAndPassedOver) {
  testing::TempDir outside;
  std::ofstream(fs::path(outside.path()) / "o.json") << R"({"name":"from outside"})";
  // Not a record name, so "linked" could only turn up in the list if the link to it were followed.
  put("performers/target.txt", R"({"name":"linked"})");
  put("performers/b.json", R"({"name":"after"})");
  // The three links lead to a file inside the folder, to one outside and to nothing. Unlike a
  // linked sub-folder, a linked record file is passed over even when its target lies inside.
  fs::create_symlink(root() / "performers/target.txt", root() / "performers/a.json");
  fs::create_symlink(fs::path(outside.path()) / "o.json", root() / "performers/a2.json");
  fs::create_symlink(root() / "nowhere.json", root() / "performers/a3.json");
  auto folder = read();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(names(folder->performers), (std::vector<std::string>{"after"}));
  // The messages come in name order too: '.' sorts before '2', so a.json is ahead of a2.json.
  EXPECT_EQ(folder->skipped, (std::vector<std::string>{
                                 path_of("performers/a.json") + ": a link, not followed",
                                 path_of("performers/a2.json") + ": a link, not followed",
                                 path_of("performers/a3.json") + ": a link, not followed"}));
}

TEST_F(ExchangeImport, AnUnreadableFileIsNamedWithTheSystemsText) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  // The text would read well, so the failure can only come from opening the file.
  put("performers/a.json", "{}");
  fs::permissions(root() / "performers/a.json", fs::perms::none);
  auto folder = read();
  ASSERT_FALSE(folder);
  // The whole text is compared: a failure to open carries no line or column, unlike the errors of
  // the record rules.
  EXPECT_EQ(folder.error(), path_of("performers/a.json") + ": Permission denied");
}

}  // namespace
}  // namespace corvale::exchange
