/*
 * Checks how a zip becomes a folder beside it, from cleaning a single entry name up to two
 * unpackings that want the same target. The unpack tests write archives into a temporary folder,
 * call unpack_zip, and judge it by the returned path or error code and by what is then on disk.
 * Content is gathered in a staging folder under a lock file, and neither may remain afterwards; a
 * refused or cancelled call leaves no unpacked folder either. A successful one leaves a marker
 * holding the nesting level, which zip_nesting_level later reads for the archives inside. Tests
 * get the staging and lock paths from zip_folders or spell them out.
 */
#include "scan/zip_unpack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "base/file_name_fit.h"
#include "base/utf8.h"
#include "scan/media_kind.h"
#include "scan/paths.h"

#include "scan_test_support.h"
#include "support/long_names.h"
#include "support/zip_builder.h"

namespace corvale::scan {
namespace {

using corvale::testing::make_zip;
using testing::bytes;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Entry = corvale::testing::ZipEntry;

// The files and folders under `root`, without the unpacked folders' markers.
std::set<std::string> tree(const std::string& root) {
  // Folders end in a slash, so a file "a" and a folder "a/" cannot pass for each other. Hidden
  // names are listed too, so a staging folder or lock file left behind shows up when the parent is
  // listed.
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.path().filename() != kUnpackedMarker)
      out.insert(std::filesystem::relative(e.path(), root).string() +
                 (e.is_directory() ? "/" : ""));
  return out;
}

// The check answers true to stop, so this one lets an unpacking run to its end.
const CancelCheck kNever = [] { return false; };

TEST(ZipEntryPath, CleansAndRefusesNames) {
  // An empty path means the name is refused and its entry must not be written.
  struct Case {
    std::string raw;
    std::optional<std::string> path;
  };
  // A ".." part or a colon refuses the whole name instead of being resolved or cut out. Leading
  // slashes, "." parts and empty parts are dropped, and a name with nothing left is refused. Three
  // dots are an ordinary name.
  const Case cases[] = {
      {"disc1/track01.mp3", "disc1/track01.mp3"},
      {"../evil.txt", std::nullopt},
      {"a/../../b", std::nullopt},
      {"C:/x.txt", std::nullopt},
      {"stream.txt:alt", std::nullopt},
      {"/abs/x.mp3", "abs/x.mp3"},
      {"./a//b.mp3", "a/b.mp3"},
      {"a\\b\\c.mp3", "a/b/c.mp3"},
      {"..\\x", std::nullopt},
      {"/", std::nullopt},
      {"./", std::nullopt},
      {"...", "..."},
      {bytes({0x83, 0x65, 0x83, 0x58, 0x83, 0x67}), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
      {"\xEF\xBB\xBF"
       "a.mp3",
       "\xEF\xBB\xBF"
       "a.mp3"},  // valid UTF-8 as a whole is kept
      {bytes({0xFF, 0xFE, 0x42, 0x30, 0x2F, 0x00, 0x78, 0x00}), "\xE3\x81\x82/x"},
      {bytes({0xFE, 0xFF, 0x30, 0x42}), "\xE3\x81\x82"},
      {bytes({0xFF, 0xFE, 0x2E, 0x00, 0x2E, 0x00, 0x00, 0x00, 0x78, 0x00}), std::nullopt},
  };
  // No row expects "reader", so a row that wrongly fell back to the reader's decoding would fail.
  for (const auto& c : cases) EXPECT_EQ(zip_entry_path(c.raw, "reader"), c.path) << c.raw;
  // Neither UTF-8 nor Shift_JIS: the reader's own decoding is used.
  EXPECT_EQ(zip_entry_path(bytes({0x81, 0x20, 'x'}), "\xC3\xBC x"), "\xC3\xBC x");
  // A malformed UTF-16 name falls back too.
  EXPECT_EQ(zip_entry_path(bytes({0xFF, 0xFE, 0x00, 0xD8}), "fallback"), "fallback");
}

TEST(UnpackZip, UnpacksBesideTheArchiveAndLeavesOutJunkAndUnsafeNames) {
  TempDir dir;
  const std::string archive = dir / "RJ01.zip";
  make_zip(archive, {
                        {"disc1/track01.mp3", "music"},
                        {"__MACOSX/._track01.mp3", "junk"},
                        {"disc1/.DS_Store", "junk"},
                        {"Thumbs.db", "junk"},
                        {"scans/desktop.ini", "junk"},
                        {"../evil.txt", "evil"},
                        {"a/../../b", "evil"},
                        {"C:/x.txt", "evil"},
                        {"stream.txt:alt", "evil"},
                        {"/abs/x.mp3", "abs", false, ZIP_CM_STORE},
                        {"./a//b.mp3", "ab"},
                        {"empty/", "", true},
                        {bytes({0x83, 0x65, 0x83, 0x58, 0x83, 0x67}) + ".mp3", "sjis"},
                        {"link.mp3", "../../outside", false, ZIP_CM_STORE, false, true},
                        {"dup.txt", "first"},
                        {"sub/../dup.txt", "never"},
                        {".qyunpacked", "0"},
                        {"disc1/.qyunpacked", "0"},
                    });
  auto folder = unpack_zip(archive, kNever);
  ASSERT_TRUE(folder.ok()) << to_string(folder.error());
  EXPECT_EQ(*folder, dir / "RJ01");
  // "sub/../dup.txt" would resolve to a path inside the folder but is refused all the same, so
  // dup.txt keeps its first content. There is no scans/ either: its one entry was junk, and a
  // folder is made only for something written into it or for a folder entry such as empty/.
  EXPECT_EQ(tree(*folder),
            (std::set<std::string>{"disc1/", "disc1/track01.mp3", "abs/", "abs/x.mp3", "a/",
                                   "a/b.mp3", "empty/", "テスト.mp3", "link.mp3", "dup.txt"}));
  EXPECT_EQ(read_file(*folder + "/disc1/track01.mp3"), "music");
  EXPECT_EQ(read_file(*folder + "/テスト.mp3"), "sjis");
  struct stat st;
  // lstat, because stat would follow a link and describe what it points to.
  ASSERT_EQ(lstat((*folder + "/link.mp3").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));  // a link entry is written as a plain file
  EXPECT_EQ(read_file(*folder + "/link.mp3"), "../../outside");
  // The folder's own marker records its level; the archive's are left out.
  EXPECT_EQ(read_file(*folder + "/.qyunpacked"), "1\n");
  EXPECT_FALSE(std::filesystem::exists(*folder + "/disc1/.qyunpacked"));
  // Nothing beside the archive but the target folder.
  EXPECT_EQ(tree(dir.path()).count("evil.txt"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / ".RJ01.unpacking"));
  // Where "a/../../b" would land if it were resolved from inside RJ01.
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));

  // A second call returns the folder without reading the archive.
  write_file(archive, "no longer a zip");
  // The existing folder is enough for success, so an archive that changes later is not unpacked
  // again while its folder stands. value_or turns a failure into a plain mismatch.
  EXPECT_EQ(unpack_zip(archive, kNever).value_or(""), dir / "RJ01");
}

TEST(UnpackZip, ALaterEntryOfTheSamePathIsSkippedAndNamed) {
  TempDir dir;
  // The backslash becomes a slash when the name is cleaned, so two different stored names end up
  // as one path.
  make_zip(dir / "d.zip", {{"x/a.txt", "first"}, {"x\\a.txt", "second"}, {"b.mp3", "kept"}});
  std::vector<std::string> skipped;
  auto folder = unpack_zip(dir / "d.zip", kNever, {}, std::nullopt, &skipped);
  ASSERT_TRUE(folder.ok()) << to_string(folder.error());
  EXPECT_EQ(read_file(*folder + "/x/a.txt"), "first");
  EXPECT_EQ(read_file(*folder + "/b.mp3"), "kept");
  // The list holds the cleaned path, not the spelling stored in the archive.
  EXPECT_EQ(skipped, (std::vector<std::string>{"x/a.txt"}));
}

// Names longer than the file system takes: every entry still unpacks, under
// a shortened name that keeps its extension, long names of one folder stay
// apart, a long folder is shared by its entries, and the shortened are
// named.
TEST(UnpackZip, NamesTooLongForTheFileSystemAreShortenedAndNamed) {
  TempDir dir;
  std::vector<Entry> entries;
  std::vector<std::string> expected_long;
  for (const auto& n : corvale::testing::long_names(".mp3")) {
    entries.push_back({n.name, n.what});
    // The limit is in bytes, not characters, and only names above it belong in the list of
    // shortened ones.
    if (n.bytes > kMaxFileNameBytes) expected_long.push_back(n.name);
  }
  // Two names that shorten alike, a long folder with two files, and a
  // Shift_JIS name of 90 kana: 184 bytes stored, 274 decoded.
  const std::string head = corvale::testing::sized_name("か", 270, "");
  entries.push_back({head + "1.wav", "one"});
  entries.push_back({head + "2.wav", "two"});
  entries.push_back({head + "/a.mp3", "in a"});
  entries.push_back({head + "/b.mp3", "in b"});
  std::string sjis;
  // Each kana takes two bytes here and three in UTF-8: 90 * 2 + 4 = 184 would fit, 90 * 3 + 4 =
  // 274 does not. The length must therefore be checked on the decoded name.
  for (int i = 0; i < 90; ++i) sjis += "\x82\xa0";
  entries.push_back({sjis + ".mp3", "sjis"});
  entries.push_back({"short.mp3", "short"});
  make_zip(dir / "long.zip", entries);

  std::vector<std::string> clashes, shortened;
  auto folder = unpack_zip(dir / "long.zip", kNever, {}, std::nullopt, &clashes, &shortened);
  ASSERT_TRUE(folder.ok()) << to_string(folder.error());
  // Names that were shortened must not collide, or one entry would be skipped as a clash and its
  // content lost.
  EXPECT_TRUE(clashes.empty());
  std::set<std::string> contents;
  for (const auto& e : std::filesystem::recursive_directory_iterator(*folder)) {
    const std::string name = e.path().filename().string();
    EXPECT_LE(name.size(), kMaxFileNameBytes) << name;
    // The names have changed, so files are recognised by their content. This works only while each
    // entry has content of its own, as equal ones would merge in the set.
    if (e.is_regular_file() && name != kUnpackedMarker) contents.insert(read_file(e.path().string()));
  }
  std::set<std::string> wanted = {"one", "two", "in a", "in b", "sjis", "short"};
  for (const auto& n : corvale::testing::long_names(".mp3")) wanted.insert(n.what);
  EXPECT_EQ(contents, wanted);
  EXPECT_EQ(read_file(*folder + "/short.mp3"), "short");
  // fit_file_name gives the very name used on disk, so a caller can find an entry's file from its
  // original name.
  for (const auto& n : corvale::testing::long_names(".mp3"))
    EXPECT_EQ(read_file(*folder + "/" + fit_file_name(n.name)), n.what) << n.what;
  // The folder part is fitted by itself and gives the same result for both of its entries, which
  // is why they meet in one folder.
  EXPECT_EQ(read_file(*folder + "/" + fit_file_name(head) + "/b.mp3"), "in b");

  std::string kana90;
  for (int i = 0; i < 90; ++i) kana90 += "あ";
  // The order counts, since vectors are compared: entries are reported in archive order, with
  // their full decoded paths. Both files in the long folder are listed although their own names
  // are short.
  expected_long.insert(expected_long.end(),
                       {head + "1.wav", head + "2.wav", head + "/a.mp3", head + "/b.mp3", kana90 + ".mp3"});
  EXPECT_EQ(shortened, expected_long);
  // The count is written as a quoted string, like the other values of the notice.
  EXPECT_EQ(zip_entry_shortened_notice("/l/long.zip", shortened.front(), shortened.size()),
            "zip_entry_shortened {\"archive\":\"/l/long.zip\",\"entry\":\"" + shortened.front() +
                "\",\"count\":\"" + std::to_string(shortened.size()) + "\"}");
}

TEST(UnpackZip, AnEntryClashingWithAnEarlierOneIsSkippedAndNamed) {
  // Whichever entry comes first keeps the name, so the same two names give different trees in the
  // first two cases. A skipped entry does not end the unpacking. In the third case the folder
  // entry "a/" is reported as "a", without its slash.
  const struct {
    std::string what;
    std::vector<Entry> entries;
    std::set<std::string> tree;
    std::vector<std::string> skipped;
  } cases[] = {
      {"a file, then a path through it",
       {{"a", "file"}, {"a/x", "under"}, {"b.mp3", "kept"}},
       {"a", "b.mp3"},
       {"a/x"}},
      {"a path, then a file on its folder",
       {{"a/x", "under"}, {"a", "file"}, {"b.mp3", "kept"}},
       {"a/", "a/x", "b.mp3"},
       {"a"}},
      {"a file, then a folder entry of its name",
       {{"a", "file"}, {"a/", "", true}, {"a/y/z", "deep"}},
       {"a"},
       {"a", "a/y/z"}},
      {"a deeper file in the way",
       {{"d/e", "file"}, {"d/e/f/g.mp3", "under"}, {"d/h.mp3", "kept"}},
       {"d/", "d/e", "d/h.mp3"},
       {"d/e/f/g.mp3"}},
      {"no clash", {{"a/x", "1"}, {"a/y", "2"}}, {"a/", "a/x", "a/y"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    make_zip(dir / "w.zip", c.entries);
    std::vector<std::string> skipped;
    auto folder = unpack_zip(dir / "w.zip", kNever, {}, std::nullopt, &skipped);
    ASSERT_TRUE(folder.ok()) << to_string(folder.error());
    EXPECT_EQ(tree(*folder), c.tree);
    EXPECT_EQ(skipped, c.skipped);
  }
  // A byte that is not valid UTF-8 becomes U+FFFD in the notice, so the text stays valid for any
  // file name.
  EXPECT_EQ(zip_entry_clash_notice("/lib/w\xFF.zip", "a/x"),
            "zip_entry_clash {\"archive\":\"/lib/w\xEF\xBF\xBD.zip\",\"entry\":\"a/x\"}");
  EXPECT_EQ(zip_failure_notice("ZIP_UNSUPPORTED", "/lib/w\xFF.zip"),
            "ZIP_UNSUPPORTED {\"archive\":\"/lib/w\xEF\xBF\xBD.zip\"}");
}

TEST(UnpackZip, TargetThatIsNotAFolder) {
  TempDir dir;
  make_zip(dir / "RJ01.zip", {{"a.mp3", "x"}});
  write_file(dir / "RJ01", "a file");
  EXPECT_EQ(to_string(unpack_zip(dir / "RJ01.zip", kNever).error()), "ZIP_TARGET_EXISTS");

  make_zip(dir / "RJ02.zip", {{"a.mp3", "x"}});
  // A dangling link is the hard case: a check that follows links would find nothing there and take
  // the name as free.
  ASSERT_EQ(symlink("nowhere", (dir / "RJ02").c_str()), 0);
  EXPECT_EQ(to_string(unpack_zip(dir / "RJ02.zip", kNever).error()), "ZIP_TARGET_EXISTS");

  make_zip(dir / "RJ03.zip", {{"a.mp3", "x"}});
  std::filesystem::create_directory(dir / "real");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "RJ03").c_str()), 0);
  EXPECT_EQ(to_string(unpack_zip(dir / "RJ03.zip", kNever).error()), "ZIP_TARGET_EXISTS");
  // The link leads to a real folder, but it is neither accepted as an earlier unpacking nor
  // written through.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "real"));
}

TEST(UnpackZip, RefusedArchivesLeaveNoFolder) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* code;
  };
  // The encrypted entry is a Thumbs.db, which would be left out anyway, yet the archive is
  // refused. Entries are therefore judged before junk is dropped, and ok.mp3 is not kept on its
  // own.
  std::vector<Case> cases = {
      {"enc.zip",
       {{"ok.mp3", "x"}, {"Thumbs.db", "secret data", false, ZIP_CM_DEFLATE, true}},
       "ZIP_UNSUPPORTED"},
  };
  // Writing the test archive needs bzip2 in the installed libzip, so the case is added only where
  // the library can compress with it.
  if (zip_compression_method_supported(ZIP_CM_BZIP2, 1))
    cases.push_back(
        {"bz.zip", {{"a.mp3", "x"}, {"b.mp3", "y", false, ZIP_CM_BZIP2}}, "ZIP_UNSUPPORTED"});
  for (const auto& c : cases) {
    make_zip(dir / c.name, c.entries);
    EXPECT_EQ(to_string(unpack_zip(dir / c.name, kNever).error()), c.code) << c.name;
  }
  // The text begins with the signature of a zip entry, so a look at the first bytes alone would
  // not be enough to refuse it.
  write_file(dir / "junk.zip", "PK\x03\x04 not really");
  EXPECT_EQ(to_string(unpack_zip(dir / "junk.zip", kNever).error()), "ZIP_UNREADABLE");
  EXPECT_EQ(to_string(unpack_zip(dir / "missing.zip", kNever).error()), "ZIP_UNREADABLE");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. An
  // unpacker that opened it like a file would hang this test rather than fail it.
  ASSERT_EQ(mkfifo((dir / "fifo.zip").c_str(), 0600), 0);
  EXPECT_EQ(to_string(unpack_zip(dir / "fifo.zip", kNever).error()), "ZIP_UNREADABLE");

  // A damaged deflate stream.
  const std::string payload(4096, 'a');
  make_zip(dir / "bad.zip", {{"a.bin", payload}});
  std::string data = read_file(dir / "bad.zip");
  // A local file header is 30 bytes and the name a.bin adds 5, so with no extra field the deflate
  // stream starts at 35. Bytes 35 to 42 are flipped and the central directory stays whole, so the
  // archive still opens and the fault appears only when the entry is read.
  for (size_t k = 30 + 5; k < 30 + 5 + 8; ++k) data[k] = static_cast<char>(data[k] ^ 0x5A);
  write_file(dir / "bad.zip", data);
  EXPECT_EQ(to_string(unpack_zip(dir / "bad.zip", kNever).error()), "ZIP_UNREADABLE");

  // One sweep for all the refusals above. Folders are listed with a slash at the end, so a target
  // or staging folder fails the check, as does a lock file.
  for (const auto& name : tree(dir.path())) {
    EXPECT_TRUE(name.size() > 4 && name.substr(name.size() - 4) == ".zip") << name;
  }
}

TEST(UnpackZip, SizeLimitCountsWrittenBytes) {
  TempDir dir;
  make_zip(dir / "exact.zip", {{"a", "12345"}, {"b", "67890"}});
  make_zip(dir / "over.zip", {{"a", "12345"}, {"b", "678901"}});
  ZipLimits limits;
  // The limit itself is still allowed: 5 + 5 = 10 passes, 5 + 6 = 11 does not.
  limits.max_total_bytes = 10;
  EXPECT_TRUE(unpack_zip(dir / "exact.zip", kNever, limits).ok());
  EXPECT_EQ(to_string(unpack_zip(dir / "over.zip", kNever, limits).error()), "ZIP_TOO_LARGE");
  EXPECT_FALSE(std::filesystem::exists(dir / "over"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".over.unpacking"));
}

TEST(UnpackZip, StopsBeforeTheFreeSpaceMargin) {
  TempDir dir;
  make_zip(dir / "big.zip", {{"a.mp3", "x"}});
  ZipLimits limits;
  // More than any real volume has free, so the check fails on every machine, whatever the size of
  // the archive.
  limits.min_free_bytes = UINT64_MAX / 2;
  EXPECT_EQ(to_string(unpack_zip(dir / "big.zip", kNever, limits).error()), "ZIP_WRITE_FAILED");
  EXPECT_FALSE(std::filesystem::exists(dir / "big"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".big.unpacking"));
}

TEST(UnpackZip, CancelledBetweenEntries) {
  TempDir dir;
  make_zip(dir / "c.zip", {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}});
  int asked = 0;
  // True on the fourth question only. That the count is still 4 at the end shows the call stopped
  // at the first yes and did not ask again.
  auto r = unpack_zip(dir / "c.zip", [&] { return ++asked == 4; });
  EXPECT_EQ(r.error(), ZipError::Cancelled);
  EXPECT_EQ(to_string(r.error()), "CANCELLED");
  EXPECT_EQ(asked, 4);
  EXPECT_FALSE(std::filesystem::exists(dir / "c"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".c.unpacking"));
}

TEST(UnpackZip, NamesThatWouldLeaveTheFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "lib");
  // Without ".zip" these names leave the stems ".." and ".", so the target would be the parent
  // folder or lib itself.
  make_zip(dir / "lib/...zip", {{"a.mp3", "x"}});
  make_zip(dir / "lib/..zip", {{"a.mp3", "x"}});
  EXPECT_EQ(to_string(unpack_zip(dir / "lib/...zip", kNever).error()), "ZIP_UNREADABLE");
  EXPECT_EQ(to_string(unpack_zip(dir / "lib/..zip", kNever).error()), "ZIP_UNREADABLE");
  // A staging folder planted as a link to another folder is removed as a
  // link; nothing is written through it.
  std::filesystem::create_directory(dir / "outside");
  make_zip(dir / "lib/RJ9.zip", {{"a.mp3", "x"}});
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "lib/.RJ9.unpacking").c_str()), 0);
  auto folder = unpack_zip(dir / "lib/RJ9.zip", kNever);
  ASSERT_TRUE(folder.ok()) << to_string(folder.error());
  EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
  EXPECT_EQ(tree(*folder), std::set<std::string>{"a.mp3"});
}

TEST(UnpackZip, StaleStagingFolderIsReplaced) {
  TempDir dir;
  make_zip(dir / "s.zip", {{"new.mp3", "x"}});
  // The staging folder later takes the target's name, so a file left in it by a broken-off run
  // would turn up among the unpacked ones.
  write_file(dir / ".s.unpacking/old.mp3", "stale");
  auto folder = unpack_zip(dir / "s.zip", kNever);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(tree(*folder), std::set<std::string>{"new.mp3"});
}

TEST(UnpackZip, NestingLevelComesFromTheMarkersAbove) {
  TempDir dir;
  // b.zip is not a real archive, and need not be: the level is worked out from the folders above a
  // path, not from the file.
  make_zip(dir / "a.zip", {{"inner/b.zip", "x"}});
  ASSERT_TRUE(unpack_zip(dir / "a.zip", kNever).ok());
  EXPECT_EQ(zip_nesting_level(dir / "a.zip"), 0);
  EXPECT_EQ(zip_nesting_level(dir / "a/inner/b.zip"), 1);
  // An archive from a deeper level records one more; the highest marker
  // above an archive counts.
  make_zip(dir / "a/inner/c.zip", {{"d.zip", "x"}});
  // The level passed in decides, not the place on disk: c.zip lies at level 1, but with 2 given
  // its folder records 3.
  ASSERT_TRUE(unpack_zip(dir / "a/inner/c.zip", kNever, {}, 2).ok());
  EXPECT_EQ(read_file(dir / "a/inner/c/.qyunpacked"), "3\n");
  EXPECT_EQ(zip_nesting_level(dir / "a/inner/c/d.zip"), 3);
  write_file(dir / "a/inner/c/sub/.qyunpacked", "1\n");
  // Markers on the way up are 1 in sub, 3 in c and 1 in a. Taking the nearest would give 1 and
  // allow deeper nesting than the limit.
  EXPECT_EQ(zip_nesting_level(dir / "a/inner/c/sub/e.zip"), 3);
  write_file(dir / "a/inner/c/sub/.qyunpacked", "junk");
  write_file(dir / "a/.qyunpacked", "junk");
  EXPECT_EQ(zip_nesting_level(dir / "a/x.zip"), 1);  // unreadable counts as 1
  // sub and a now count as 1 each, and c still holds 3, so one damaged marker does not lower the
  // level.
  EXPECT_EQ(zip_nesting_level(dir / "a/inner/c/sub/e.zip"), 3);
}

TEST(UnpackZip, SecondUnpackingWaitsForTheFirstAndTakesItsFolder) {
  TempDir dir;
  write_file(dir / "w.zip", "not a zip: this call must not read it");
  const auto folders = zip_folders(dir / "w.zip");
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->lock, dir / ".w.unpacking.lock");
  // Another unpacking holds the lock.
  const int held = open(folders->lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::promise<void> waiting;
  std::atomic<bool> told{false};
  Result<std::string, ZipError> second = std::string();
  std::thread t([&] {
    second = unpack_zip(dir / "w.zip", [&] {
      // The cancel check is asked again and again during the wait, which makes it a signal that
      // the wait has begun. The exchange lets only the first call through, since setting a promise
      // twice throws.
      if (!told.exchange(true)) waiting.set_value();
      return false;
    });
  });
  waiting.get_future().wait();  // the second call is waiting for the lock
  // The first one finishes: its folder takes the target's name, and it
  // removes the lock file before letting go.
  write_file(dir / "w/first.mp3", "first");
  ASSERT_EQ(unlink(folders->lock.c_str()), 0);
  // Closing the only descriptor of this open file releases the lock.
  close(held);
  t.join();
  ASSERT_TRUE(second.ok()) << to_string(second.error());
  EXPECT_EQ(*second, dir / "w");
  EXPECT_EQ(tree(dir / "w"), std::set<std::string>{"first.mp3"});
  // The waiting call has to clean up as well: no lock file may be left in the listing.
  EXPECT_EQ(tree(dir.path()), (std::set<std::string>{"w.zip", "w/", "w/first.mp3"}));

  // Cancelled while waiting.
  make_zip(dir / "v.zip", {{"a.mp3", "x"}});
  const int held_v = open(zip_folders(dir / "v.zip")->lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(held_v, LOCK_EX), 0);
  EXPECT_EQ(unpack_zip(dir / "v.zip", [] { return true; }).error(), ZipError::Cancelled);
  // Only the lock is released; the test does not remove the file. The next call must take over
  // such an unlocked leftover and delete it when done, as the last two checks show.
  close(held_v);
  EXPECT_FALSE(std::filesystem::exists(dir / "v"));
  EXPECT_TRUE(unpack_zip(dir / "v.zip", kNever).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / ".v.unpacking.lock"));
}

TEST(UnpackZip, LongStemsGetAShortStagingName) {
  TempDir dir;
  struct Case {
    std::string stem;
    bool short_form;
  };
  // The dot, ".unpacking" and ".lock" add 1 + 10 + 5 = 16 bytes, so a stem may have 239. Length is
  // counted after repair: 60 invalid bytes become 180 and fit, 80 become 240 and do not.
  const Case cases[] = {
      {std::string(239, 's'), false},  // ".S.unpacking.lock" is 255 bytes
      {std::string(240, 't'), true},
      {std::string(251, 'u'), true},  // the longest stem of a ".zip" name
      {std::string(60, '\xFF'), false},
      {std::string(80, '\xFE'), true},  // 240 bytes once each becomes U+FFFD
      {"\xE3\x83\x86" + std::string(248, 'v'), true},
  };
  for (const Case& c : cases) {
    const std::string archive = dir / (c.stem + ".zip");
    if (c.stem.size() + 4 > kMaxFileNameBytes) continue;
    const auto folders = zip_folders(archive);
    ASSERT_TRUE(folders);
    const std::string staging_name(path_file_name(folders->staging));
    const std::string lock_name(path_file_name(folders->lock));
    EXPECT_LE(lock_name.size(), kMaxFileNameBytes);
    // The lock name is built from the staging name, so the choice of the short form is made for
    // both, and by the longer of the two.
    EXPECT_EQ(lock_name, staging_name + ".lock");
    EXPECT_EQ(staging_name == "." + utf8_lossy(c.stem) + ".unpacking", !c.short_form)
        << c.stem.size();
    // Holds for stems of invalid bytes too, and shortening must not cut through a character of
    // several bytes.
    EXPECT_TRUE(is_well_formed_utf8(staging_name));
    ASSERT_EQ(folders->staging_forms.size(), 2u);
    // The first form is the long one, listed even when it is too long to exist on disk; the second
    // is the short one.
    EXPECT_EQ(folders->staging_forms[0], dir / ("." + utf8_lossy(c.stem) + ".unpacking"));

    // A leftover staging folder under either name is cleared. (The archive
    // is written under a short name: the zip writer's temporary file would
    // not fit beside a long one.)
    make_zip(dir / "made.zip", {{"a.mp3", "x"}});
    ASSERT_EQ(rename((dir / "made.zip").c_str(), archive.c_str()), 0);
    if (c.short_form) write_file(folders->staging_forms[1] + "/old.mp3", "stale");
    auto folder = unpack_zip(archive, kNever);
    ASSERT_TRUE(folder.ok()) << to_string(folder.error()) << " for a stem of " << c.stem.size();
    // The target keeps the raw bytes of the stem. Only the staging and lock names use the repaired
    // text.
    EXPECT_EQ(*folder, dir / c.stem);
    EXPECT_EQ(tree(*folder), std::set<std::string>{"a.mp3"});
    EXPECT_FALSE(std::filesystem::exists(folders->staging_forms[1]));
    EXPECT_FALSE(std::filesystem::exists(folders->lock));
  }
  // Two stems that share their first bytes get different short names.
  const auto a = zip_folders(dir / (std::string(240, 'w') + "a.zip"));
  const auto b = zip_folders(dir / (std::string(240, 'w') + "b.zip"));
  // The short name must depend on the whole stem. These two differ in byte 241 only, and a shared
  // staging folder and lock would mix up two archives.
  EXPECT_NE(a->staging, b->staging);
}

TEST(UnpackZip, EntryCountLimit) {
  TempDir dir;
  const std::string archive = dir / "many.zip";
  {
    std::vector<Entry> entries;
    entries.reserve(200001);
    // Every entry is junk that will not be written, so the limit is shown to apply to what the
    // archive lists, not to the files that come out. Empty stored entries keep the archive quick
    // to build.
    for (int i = 0; i < 200001; ++i)
      entries.push_back({"__MACOSX/" + std::to_string(i), "", false, ZIP_CM_STORE});
    make_zip(archive, entries);
    EXPECT_EQ(to_string(unpack_zip(archive, kNever).error()), "ZIP_TOO_LARGE");
    EXPECT_EQ(tree(dir.path()), std::set<std::string>{"many.zip"});
    // One entry fewer makes exactly 200000, which is still accepted.
    entries.pop_back();
    make_zip(archive, entries);
  }
  auto folder = unpack_zip(archive, kNever);
  ASSERT_TRUE(folder.ok()) << to_string(folder.error());
  // An archive with nothing worth keeping still succeeds and gets its folder, so later calls find
  // it and need not read the archive again.
  EXPECT_EQ(tree(*folder), std::set<std::string>{});  // only its marker
}

}  // namespace
}  // namespace corvale::scan
