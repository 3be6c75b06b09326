// excluded_entries and the attribute read: which rows are listed (decoding,
// the inside-root test and budget), what the file system says of each path
// (links never followed, the listing fallback) and the shown texts.
#include "commands/works/excluded_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "commands/works/entry_attributes.h"
#include "scan/path_blob.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::commands {
namespace {

using corvale::testing::TempDir;
using corvale::testing::write_file;

// Stores the path in the blob form the catalogue uses. The roots and the expected texts stay plain
// strings.
ExcludedRow row(int64_t id, std::string_view path, int64_t added_ms = 0) {
  return ExcludedRow{id, scan::encode_path_blob(path), added_ms};
}

// A blob of raw UTF-16 units.
std::string units_blob(std::u16string_view units) {
  // Writes each unit low byte first, so '/' becomes 2F 00. Unlike a conversion from UTF-8, this
  // can also produce a lone surrogate.
  std::string out;
  for (char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

std::vector<int64_t> ids_of(const std::vector<ExcludedEntry>& entries) {
  std::vector<int64_t> out;
  for (const ExcludedEntry& e : entries) out.push_back(e.id);
  return out;
}

TEST(ExcludedEntries, InsideARootByWholeComponents) {
  const RootPathList roots{{1, "/lib/Library"}};
  // The comparison is by components of the text, not by string prefix: Library2 is not below
  // Library, case counts, and a relative path is outside. Doubled slashes and "." are skipped.
  // ".." is not resolved, so "/lib/Library/../A" counts as inside although it names a sibling. The
  // root itself is not inside itself.
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"/lib/Library/A", true},    {"/lib//Library/./A/", true},
      {"/lib/Library", false},     {"/lib/Library/", false},
      {"/lib/Library2/A", false},  {"/lib/library/A", false},
      {"lib/Library/A", false},    {"/lib", false},
      {"/lib/Library/../A", true},
  };
  std::vector<ExcludedRow> rows;
  // The id is the case's index, taken before the push.
  for (const auto& c : cases) rows.push_back(row(static_cast<int64_t>(rows.size()), c.path));
  const auto entries = excluded_entries(std::move(rows), roots, kInsideRootLimit);
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(entries[i].inside_root, cases[i].inside) << cases[i].path;
  // Without roots nothing can be inside.
  EXPECT_FALSE(excluded_entries({row(1, "/lib/Library/A")}, {}, 1).front().inside_root);
  // The root itself spends no budget.
  EXPECT_EQ(
      ids_of(excluded_entries(
          {row(1, "/lib/Library"), row(2, "/lib/Library/"), row(3, "/lib/Library/A")}, roots, 1)),
      (std::vector<int64_t>{1, 2, 3}));
}

// With 610 rows, ids 61, 122 up to 610 are the 10 outside ones and 600 lie inside. The limit is
// shared by both roots, not granted to each: 500 inside rows plus 10 outside give 510 entries.
TEST(ExcludedEntries, BudgetKeepsTheNewestInsideRowsAndEveryOutsideRow) {
  const RootPathList roots{{1, "/nowhere/a"}, {2, "/nowhere/b"}};
  std::vector<ExcludedRow> rows;
  std::vector<int64_t> expected;
  int inside = 0;
  // Ids run downwards because rows are handed over newest first, and the budget is spent in that
  // order.
  for (int64_t id = 610; id >= 1; --id) {
    // Every 61st row lies outside; the others alternate between the roots.
    const bool outside = id % 61 == 0;
    const std::string path = outside
                                 ? "/elsewhere/" + std::to_string(id)
                                 : (id % 2 ? "/nowhere/a/" : "/nowhere/b/") + std::to_string(id);
    rows.push_back(row(id, path, 1000 + id));
    // The short circuit keeps outside rows from advancing the counter, so they are expected even
    // after the budget is gone. The 500th inside row is id 102; after it only 61 is still listed.
    if (outside || inside++ < kInsideRootLimit) expected.push_back(id);
  }
  const auto entries = excluded_entries(std::move(rows), roots, kInsideRootLimit);
  EXPECT_EQ(ids_of(entries), expected);
  EXPECT_EQ(entries.size(), 510u);
  EXPECT_EQ(entries.back().id, 61);
  EXPECT_FALSE(entries.back().inside_root);
}

TEST(ExcludedEntries, UndecodableRowsAreDroppedWithoutSpendingTheBudget) {
  const RootPathList roots{{1, "/r"}};
  // The first blob has 7 bytes, so its last UTF-16 unit is cut in half and it cannot be decoded.
  // The explicit length is needed to carry the embedded zero bytes. With a budget of 1, row 2 is
  // listed only because row 1 spent nothing, and row 3 is then over the limit.
  std::vector<ExcludedRow> rows{ExcludedRow{1, std::string("/\0r\0/\0x", 7), 5}, row(2, "/r/a"),
                                row(3, "/r/b")};
  EXPECT_EQ(ids_of(excluded_entries(std::move(rows), roots, 1)), (std::vector<int64_t>{2}));

  // An empty blob is no decoding error: it gives an empty path and name, and the row stays listed
  // so that it can still be seen.
  const auto empty = excluded_entries({ExcludedRow{4, "", 9}}, roots, 1);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty.front(), (ExcludedEntry{4, "", "", 9, false, false, false}));
}

TEST(ExcludedEntries, AttributesNeverFollowALink) {
  TempDir dir;
  write_file(dir / "file.mp3", "x");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "file.mp3", dir / "to-file");
  std::filesystem::create_symlink(dir / "folder", dir / "to-folder");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  // Expected values are {exists, is_file}. A link exists as itself, even when its target is gone,
  // and is not a file. A fifo counts as a file because it is neither folder nor link. The path
  // with a NUL would name the existing file.mp3 if it were cut at that byte, so it must be refused
  // before reaching the file system.
  const struct {
    std::string path;
    EntryAttributes expected;
  } cases[] = {
      {dir / "file.mp3", {true, true}},
      {dir / "folder", {true, false}},
      {dir / "folder/", {true, false}},
      {dir / "to-file", {true, false}},
      {dir / "to-file/", {true, false}},  // a trailing separator does not follow it either
      {dir / "to-folder", {true, false}},
      {dir / "dangling", {true, false}},
      {dir / "fifo", {true, true}},
      {dir / "missing", {false, false}},
      {dir / "file.mp3/below", {false, false}},
      {std::string(dir / "file.mp3") + std::string("\0x", 2), {false, false}},  // NUL: no file
      {"relative/file.mp3", {false, false}},
      {"", {false, false}},
  };
  std::vector<ExcludedRow> rows;
  for (const auto& c : cases) rows.push_back(row(static_cast<int64_t>(rows.size()), c.path));
  const auto entries = excluded_entries(std::move(rows), {}, kInsideRootLimit);
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].exists, cases[i].expected.exists) << cases[i].path;
    EXPECT_EQ(entries[i].is_file, cases[i].expected.is_file) << cases[i].path;
  }
}

TEST(ExcludedEntries, UnsearchableFolderShowsTheListingsType) {
  // The permission bits set below do not hold root back, so the fallback would not be reached.
  if (::geteuid() == 0) GTEST_SKIP() << "root searches every folder";
  TempDir dir;
  write_file(dir / "locked/file.mp3", "x");
  std::filesystem::create_directory(dir / "locked/sub");
  std::filesystem::create_symlink("file.mp3", dir / "locked/link");
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0400), 0);  // listed, not searched
  struct stat st {};
  // Checks the premise: a direct lstat fails here, so the kinds below can only come from listing
  // the parent folder.
  ASSERT_NE(::lstat((dir / "locked/file.mp3").c_str(), &st), 0);

  // The listing still gives each name's type. A name it lacks is Missing, and so is anything below
  // sub, which cannot be opened for listing because reaching it needs search permission on locked.
  EXPECT_EQ(read_entry_kind(dir / "locked/file.mp3"), EntryKind::Other);
  EXPECT_EQ(read_entry_kind(dir / "locked/sub"), EntryKind::Directory);
  EXPECT_EQ(read_entry_kind(dir / "locked/link"), EntryKind::Link);
  EXPECT_EQ(read_entry_kind(dir / "locked/missing"), EntryKind::Missing);
  EXPECT_EQ(read_entry_kind(dir / "locked/sub/deeper"), EntryKind::Missing);
  // When the type stays unknown, the entry is shown as existing but not as a file.
  EXPECT_EQ(entry_attributes(EntryKind::Unknown), (EntryAttributes{true, false}));

  const auto entries = excluded_entries({row(1, dir / "locked/file.mp3")}, {}, 1);
  EXPECT_EQ(entries.front().exists, true);
  EXPECT_EQ(entries.front().is_file, true);
}

TEST(ExcludedEntries, ShownTextsAndNames) {
  // Each byte of a broken UTF-8 sequence becomes one U+FFFD, so the two bytes E3 81 give two; a
  // lone surrogate gives one, and a proper pair is joined. The name is the last component, past a
  // trailing "/" or "/.". Where there is none to show, as for "/" or "/lib/..", the name is the
  // whole path.
  const struct {
    std::string blob;
    const char* path;
    const char* name;
  } cases[] = {
      {scan::encode_path_blob("/lib/RJ01 Title"), "/lib/RJ01 Title", "RJ01 Title"},
      {scan::encode_path_blob("/lib/a\xFF"
                              "b.mp3"),
       "/lib/a\uFFFDb.mp3", "a\uFFFDb.mp3"},
      {scan::encode_path_blob("/lib/\xE3\x81"), "/lib/\uFFFD\uFFFD", "\uFFFD\uFFFD"},
      {units_blob(u"/x/\xD800y"), "/x/\uFFFDy", "\uFFFDy"},
      {units_blob(u"/x/\xD83C\xDFB5"), "/x/\U0001F3B5", "\U0001F3B5"},
      {scan::encode_path_blob("/lib/Folder/"), "/lib/Folder/", "Folder"},
      {scan::encode_path_blob("/lib/Folder/."), "/lib/Folder/.", "Folder"},
      {scan::encode_path_blob("/lib/.."), "/lib/..", "/lib/.."},
      {scan::encode_path_blob("/"), "/", "/"},
      {scan::encode_path_blob("C:\\Voice"), "C:\\Voice", "C:\\Voice"},
  };
  std::vector<ExcludedRow> rows;
  for (const auto& c : cases)
    rows.push_back(ExcludedRow{static_cast<int64_t>(rows.size()), c.blob, 0});
  const auto entries = excluded_entries(std::move(rows), {}, 1);
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].path, cases[i].path) << i;
    EXPECT_EQ(entries[i].name, cases[i].name) << i;
  }
}

}  // namespace
}  // namespace corvale::commands
