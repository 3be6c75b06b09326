// The catalogue half of a move: which entries and folder works follow a
// moved path, how the rewrite is grouped, the display names it writes, the
// state writes, and the intent markers' text and files.
#include "organize/layout_run/layout_rewrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "layout_run_fixture.h"
#include "organize/layout_run/layout_marker.h"
#include "support/await_task.h"
#include "support/temp_dir.h"

namespace corvale::organize::layout {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::TempDir;
using testing::LayoutLibrary;
using testing::sql_exec;
using testing::sql_rows;

// Stored paths are compared as encoded bytes, two for each plain letter with the low byte first,
// so "c/" is 63 00 2F 00. Expected values go through the same encoder as the code under test.
std::string blob(std::string_view path) { return scan::encode_path_blob(path); }

TEST(LayoutRewrite, AFolderMoveReachesItsPathAndBelowByBytesAndAFileMoveItsPathOnly) {
  TempDir dir;
  LayoutLibrary lib(dir.path());
  // Each neighbour of "a/b" catches a different wrong match: "a/bc" shares the text but not the
  // folder boundary, "A/B" differs only in case, and "a/b.mp3" has a byte just below the slash
  // where a child would have the slash.
  for (const char* rel : {"a/b", "a/b/x.mp3", "a/b/c/y.mp3", "a/bc/x.mp3", "A/B/x.mp3", "a/b.mp3"}) lib.entry(rel);
  // The same path in another root stays.
  sql_exec(lib.storage, "INSERT INTO library_root(native_path,path_key,display_name) VALUES(" +
                            testing::blob_sql("/other") + "," + testing::blob_sql("/other") + ",'other')");
  // The entry finds its media item through last_insert_rowid(), so the two inserts must stay next
  // to each other. max(id) picks the root added just above.
  sql_exec(lib.storage, "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
                        "VALUES(NULL,'audio','o','o',1,1);INSERT INTO file_entry(media_id,root_id,relative_path,"
                        "path_key,display_name,byte_size,mtime_ns,is_primary,state) VALUES(last_insert_rowid(),"
                        "(SELECT max(id) FROM library_root)," + testing::blob_sql("a/b/x.mp3") + "," +
                            testing::blob_sql("a/b/x.mp3") + ",'x',1,1,1,'present')");
  for (const char* rel : {"a/b", "a/b/c", "a/bc", "A/B"}) lib.folder_work(rel);

  auto moved = await_on_runtime(rewrite_paths(lib.storage, lib.root_id, "a/b", "z/q", true));
  ASSERT_TRUE(moved.ok()) << storage::to_string(moved.error());
  // Each row is "path|display name". A rewritten entry takes the last component of its new path as
  // its name, while an untouched one keeps the "x" it was inserted with, so the name also shows
  // which rows were written. The last row is the one in the other root.
  EXPECT_EQ(lib.entries(), (std::vector<std::string>{"z/q|q", "z/q/x.mp3|x.mp3", "z/q/c/y.mp3|y.mp3",
                                                     "a/bc/x.mp3|x", "A/B/x.mp3|x", "a/b.mp3|x", "a/b/x.mp3|x"}));
  EXPECT_EQ(lib.folder_works(), (std::vector<std::string>{"z/q", "z/q/c", "a/bc", "A/B"}));
  // path_key follows relative_path byte for byte.
  EXPECT_EQ(testing::sql_one(lib.storage, "SELECT count(*) FROM file_entry WHERE path_key<>relative_path"), "0");
  // Idempotent: nothing is left at the old path.
  const int64_t revisions = lib.revisions();
  // An unchanged revision count shows that the second call wrote to no item, which is stronger
  // than finding the same paths again.
  ASSERT_TRUE(await_on_runtime(rewrite_paths(lib.storage, lib.root_id, "a/b", "z/q", true)).ok());
  EXPECT_EQ(lib.revisions(), revisions);

  // A file move takes the exact path only, and folder works stay.
  ASSERT_TRUE(await_on_runtime(rewrite_paths(lib.storage, lib.root_id, "z/q", "n", false)).ok());
  EXPECT_EQ(lib.entries()[0], "n|n");
  EXPECT_EQ(lib.entries()[1], "z/q/x.mp3|x.mp3");
  EXPECT_EQ(lib.folder_works()[0], "z/q");
  // The undo direction is the same call with the paths exchanged.
  ASSERT_TRUE(await_on_runtime(rewrite_paths(lib.storage, lib.root_id, "n", "z/q", false)).ok());
  // The moves are undone in reverse order. The entry at "n" has to be back at "z/q" first, or this
  // folder move would leave it behind.
  ASSERT_TRUE(await_on_runtime(rewrite_paths(lib.storage, lib.root_id, "z/q", "a/b", true)).ok());
  EXPECT_EQ(lib.entries()[0], "a/b|b");
  EXPECT_EQ(lib.entries()[2], "a/b/c/y.mp3|y.mp3");
  EXPECT_EQ(lib.folder_works()[1], "a/b/c");
}

TEST(LayoutRewrite, AFolderWorkBelongsWhereMostOfItsTracksAre) {
  using F = WorkFolderFile;
  // One call of choose_work_folder: each file gives its folder, whether it is a track, and its
  // track number if it has one. An empty want stands for no choice at all.
  struct Case {
    const char* name;
    std::vector<F> files;
    std::string current;
    std::optional<WorkFolderChoice> want;
  };
  auto choice = [](std::string folder, bool split, size_t files) {
    return std::optional<WorkFolderChoice>(WorkFolderChoice{std::move(folder), split, files});
  };
  // Files that are not tracks count only when there are no tracks: in the first case the file in
  // "O" neither wins nor makes the work split. With tracks 3 in A and 1 and 2 in B, B wins two to
  // one, and split is true because A still holds one. On a tie the current folder comes before the
  // track number: B is kept although A has track 1.
  const std::vector<Case> cases = {
      {"all in one folder", {{"N", true, 1}, {"N", true, 2}, {"O", false, {}}}, "O", choice("N", false, 2)},
      {"most tracks win", {{"A", true, 3}, {"B", true, 1}, {"B", true, 2}}, "O", choice("B", true, 2)},
      {"a tie keeps the current folder", {{"A", true, 1}, {"B", true, 2}}, "B", choice("B", true, 1)},
      {"a tie elsewhere: the lowest track number", {{"A", true, 2}, {"B", true, 1}}, "O", choice("B", true, 1)},
      {"no tracks: every file counts", {{"A", false, {}}, {"A", false, {}}, {"B", false, {}}}, "O",
       choice("A", true, 2)},
      {"no files", {}, "O", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = choose_work_folder(c.files, c.current);
    // Presence is compared first, because the checks below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->folder, c.want->folder) << c.name;
    EXPECT_EQ(got->split, c.want->split) << c.name;
    EXPECT_EQ(got->files, c.want->files) << c.name;
  }
}

// A folder work whose files move one by one follows them in the
// transaction that moves the file that tips the balance; a work holding the
// folder already keeps it unless the mover has more of its files there.
TEST(LayoutRewrite, FolderWorksFollowFilesMovedOneByOne) {
  TempDir dir;
  LayoutLibrary lib(dir.path());
  lib.folder_work("in/W");
  const std::string work = testing::sql_one(lib.storage, "SELECT max(work_id) FROM folder_work");
  for (const char* rel : {"in/W/01.mp3", "in/W/02.mp3", "in/W/03.mp3", "in/W/mp3/04.mp3"}) lib.entry(rel);
  // There is no WHERE, so all four entries join the one work. The balance checked below is counted
  // over these four.
  sql_exec(lib.storage, "UPDATE media_item SET work_id=" + work);
  // Every step is a file move, so the work's folder can change only through where its files lie. A
  // failed ASSERT leaves just this lambda, and the test body goes on after it.
  auto move = [&](const std::string& from, const std::string& to) {
    auto r = await_on_runtime(rewrite_paths(lib.storage, lib.root_id, from, to, false));
    ASSERT_TRUE(r.ok()) << storage::to_string(r.error());
  };
  move("in/W/01.mp3", "C/W/01.mp3");
  EXPECT_EQ(lib.folder_works(), std::vector<std::string>{"in/W"});
  move("in/W/02.mp3", "C/W/02.mp3");
  EXPECT_EQ(lib.folder_works(), std::vector<std::string>{"in/W"});  // two and two: it stays
  // Three of the four files are now under C/W. The one in the mp3 subfolder counts for C/W itself,
  // otherwise the vote would be two, one and one.
  move("in/W/mp3/04.mp3", "C/W/mp3/04.mp3");
  EXPECT_EQ(lib.folder_works(), std::vector<std::string>{"C/W"});  // generic folders climbed
  const std::vector<int64_t> ids = {std::stoll(work)};
  // split_folder_works takes the raw database handle, so it is run inside a write transaction.
  // With three files in C/W and 03.mp3 still in in/W, the work is reported as split.
  auto split = storage::write_transaction(lib.storage, [&](sqlite3* db) { return split_folder_works(db, ids); }).wait();
  ASSERT_TRUE(split.ok());
  EXPECT_EQ(*split, ids);
  move("in/W/03.mp3", "C/W/03.mp3");
  // With 03.mp3 moved as well, all four files count for C/W and the id is no longer listed. The
  // mp3 subfolder alone does not make a work split.
  split = storage::write_transaction(lib.storage, [&](sqlite3* db) { return split_folder_works(db, ids); }).wait();
  EXPECT_TRUE(split->empty());

  // Home again one by one, where a work split off meanwhile holds the
  // folder with one file: the work with more of the folder's files takes it.
  lib.folder_work("in/W");
  const std::string other = testing::sql_one(lib.storage, "SELECT max(work_id) FROM folder_work");
  move("C/W/03.mp3", "in/W/03.mp3");
  // The title still holds the path the entry was created with, so it finds the item wherever the
  // file lies now. From here the first work has three files and the split-off work has one.
  sql_exec(lib.storage, "UPDATE media_item SET work_id=" + other + " WHERE title='in/W/03.mp3'");
  // The first work now has one file in in/W against two in C/W, so its own majority keeps it where
  // it is.
  move("C/W/01.mp3", "in/W/01.mp3");
  EXPECT_EQ(lib.folder_works(), (std::vector<std::string>{"C/W", "in/W"}));
  // Two of the folder's three files are the work's: it takes the folder and
  // the split-off work gets the one it leaves.
  move("C/W/02.mp3", "in/W/02.mp3");
  // The rows come in the order the works were made, so the first work is now at in/W and the
  // split-off one at C/W. The two have exchanged folders and neither is left without one.
  EXPECT_EQ(lib.folder_works(), (std::vector<std::string>{"in/W", "C/W"}));
  // The last file changes nothing: the split-off work keeps C/W although its only file lies in
  // in/W, where the first work has three.
  move("C/W/mp3/04.mp3", "in/W/mp3/04.mp3");
  EXPECT_EQ(lib.folder_works(), (std::vector<std::string>{"in/W", "C/W"}));
}

TEST(LayoutRewrite, FourHundredAndOneEntriesTakeTwoGroupsWithOneRevisionEach) {
  TempDir dir;
  LayoutLibrary lib(dir.path());
  std::string sql;
  // 401 is one more than a group holds, the smallest number that needs a second group. The inserts
  // are joined into one script and run in a single call.
  for (int i = 0; i < 401; ++i) {
    const std::string rel = "big/f" + std::to_string(i) + ".mp3";
    sql += "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) VALUES(NULL,'audio',"
           "'t','t',1,1);INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
           "mtime_ns,is_primary,state) VALUES(last_insert_rowid()," +
           std::to_string(lib.root_id) + "," + testing::blob_sql(rel) + "," + testing::blob_sql(rel) +
           ",'x',1,1,1,'present');";
  }
  sql_exec(lib.storage, sql);
  const int64_t revisions = lib.revisions();
  // The commit counter is read after the setup, so the differences below count only the commits of
  // the rewrites.
  const uint64_t before = lib.storage.engine().commits->load();
  int between = 0;
  auto moved = await_on_runtime(rewrite_paths(lib.storage, lib.root_id, "big", "Circle/big", false, [&] { ++between; }));
  ASSERT_TRUE(moved.ok());
  // A file move of a folder path matches nothing: no transaction at all.
  EXPECT_EQ(lib.storage.engine().commits->load(), before);

  moved = await_on_runtime(rewrite_paths(lib.storage, lib.root_id, "big", "Circle/big", true, [&] { ++between; }));
  ASSERT_TRUE(moved.ok());
  // Two groups (400 and 1) and the folder-work step.
  EXPECT_EQ(lib.storage.engine().commits->load() - before, 3u);
  // The callback runs in the gap between two groups and not after the last one. The counter is
  // shared with the first call, so this also shows that a rewrite matching nothing never calls it.
  EXPECT_EQ(between, 1);
  // A total of 401 together with a single distinct revision means each item went up exactly once,
  // whichever group it was in.
  EXPECT_EQ(lib.revisions() - revisions, 401);
  EXPECT_EQ(testing::sql_one(lib.storage, "SELECT count(DISTINCT revision) FROM media_item"), "1");
  // Items of one group share their update time and the two groups differ. A third value would be
  // an item still at the 1 it was inserted with.
  EXPECT_EQ(testing::sql_one(lib.storage, "SELECT count(DISTINCT updated_ms) FROM media_item"), "2");
  // "Circle/big" has ten characters, which makes 20 bytes when encoded, so the prefix is cut at
  // 20.
  EXPECT_EQ(testing::sql_one(lib.storage, "SELECT count(*) FROM file_entry WHERE substr(relative_path,1,20)=" +
                                              testing::blob_sql("Circle/big")),
            "401");
}

TEST(LayoutRewrite, DisplayNamesOfNewPaths) {
  struct Case {
    std::string blob;
    std::string name;
  };
  // The raw cases give their length explicitly because the blobs contain zero bytes, where a plain
  // literal would end. A path that cannot be decoded gives an empty name, but a lone surrogate
  // still decodes, to the three bytes of U+FFFD.
  const std::vector<Case> cases = {
      {blob("a/b/x.mp3"), "x.mp3"},
      {blob("x.mp3"), "x.mp3"},
      {blob("a/"), ""},                         // no final component
      {std::string("a\0/\0b", 5), ""},          // odd length: does not decode
      {std::string("a\0/\0\x00\xD8", 6), "\xEF\xBF\xBD"},  // an unpaired surrogate
      {blob("a/\xE6\x97\xA5.wav"), "\xE6\x97\xA5.wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(entry_display_name(c.blob), c.name) << c.name;
  // The bytes of the old path are cut from the front and the rest is kept as it is: "/x" goes
  // behind "q". In the next line the rest is empty and the new path stands alone.
  EXPECT_EQ(moved_path_blob(blob("a/b/x"), blob("a/b"), blob("q")), blob("q/x"));
  EXPECT_EQ(moved_path_blob(blob("a/b"), blob("a/b"), blob("q")), blob("q"));
}

TEST(LayoutRewrite, AnEntryThatDoesNotDecodeGetsTheEmptyDisplayName) {
  TempDir dir;
  LayoutLibrary lib(dir.path());
  // Eight bytes for "a/b/" and one more make nine, which cannot be split into two-byte units.
  const std::string odd = blob("a/b/") + std::string("x", 1);
  sql_exec(lib.storage, "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
                        "VALUES(NULL,'audio','t','t',1,1);INSERT INTO file_entry(media_id,root_id,relative_path,"
                        "path_key,display_name,byte_size,mtime_ns,is_primary,state) VALUES(last_insert_rowid()," +
                            std::to_string(lib.root_id) + "," + corvale::testing::sql_blob(odd) + "," +
                            corvale::testing::sql_blob(odd) + ",'was',1,1,1,'present')");
  ASSERT_TRUE(await_on_runtime(rewrite_paths(lib.storage, lib.root_id, "a/b", "c", true)).ok());
  EXPECT_EQ(testing::sql_one(lib.storage, "SELECT display_name FROM file_entry"), "");
  // The move works on bytes and needs no decoding: "c" replaces "a/b", and the slash and the odd
  // last byte 78 are carried over unchanged.
  EXPECT_EQ(testing::sql_one(lib.storage, "SELECT hex(relative_path) FROM file_entry"), "63002F0078");
}

TEST(LayoutStateWrites, StoreTheTextsGivenAndIgnoreUnknownIds) {
  TempDir dir;
  LayoutLibrary lib(dir.path());
  const int64_t b = lib.batch({{"move_file", "a", "b"}});
  const int64_t op = lib.op_id(b, 0);
  ASSERT_TRUE(await_on_runtime(set_op_state(lib.storage, op, "failed", "TARGET_EXISTS")).ok());
  EXPECT_EQ(lib.steps(b), (std::vector<std::string>{"failed|TARGET_EXISTS"}));
  // Passing no code clears the stored one to NULL, so a step that failed and later succeeds does
  // not keep its old reason.
  ASSERT_TRUE(await_on_runtime(set_op_state(lib.storage, op, "done", std::nullopt)).ok());
  EXPECT_EQ(lib.steps(b), (std::vector<std::string>{"done|<null>"}));
  ASSERT_TRUE(await_on_runtime(set_batch_state(lib.storage, b, "running")).ok());
  EXPECT_EQ(lib.batch_state(b), "running");
  // An update that matches no row counts as success, so an ok result does not prove that the step
  // or batch exists.
  EXPECT_TRUE(await_on_runtime(set_op_state(lib.storage, op + 100, "done", std::nullopt)).ok());
  EXPECT_TRUE(await_on_runtime(set_batch_state(lib.storage, b + 100, "done")).ok());
  // A state the journal does not allow is the statement's error.
  EXPECT_FALSE(await_on_runtime(set_batch_state(lib.storage, b, "bogus")).ok());
  EXPECT_EQ(lib.batch_state(b), "running");
}

IntentMarker sample_marker() {
  IntentMarker m;
  m.batch_id = 7;
  m.op_id = 42;
  m.direction = RunDirection::undo;
  m.kind = "move_dir";
  m.root_id = 3;
  // The values are picked to break a naive line format: a byte that is not valid UTF-8, a newline
  // inside a path, an empty path, and a nanosecond time that needs all 19 digits.
  m.root = "/media/lib \xFF";
  m.from = "old/W\n x";
  m.to = "";
  m.source = {1, 2, S_IFDIR, 4096, 1700000000123456789};
  m.target = EntryIdentity{5, 6, S_IFREG, 0, 0};
  m.phase = MarkerPhase::copied;
  return m;
}

TEST(LayoutMarkers, TextRoundTripsAnyBytesAndRefusesWhatIsNotWhole) {
  const IntentMarker m = sample_marker();
  // parse_marker returns an optional, and an empty one never equals a marker, so a refused text
  // fails here without being dereferenced.
  EXPECT_EQ(parse_marker(marker_text(m)), m);
  IntentMarker plain = m;
  plain.target.reset();
  plain.phase = MarkerPhase::moving;
  plain.direction = RunDirection::apply;
  EXPECT_EQ(parse_marker(marker_text(plain)), plain);

  const std::string text = marker_text(m);
  // Each text has a single defect. "copyin" is as long as "copied", so only the word is wrong, and
  // the "Z" lands on the character right after the equals sign of the from line.
  const std::vector<std::string> broken = {
      "",
      text.substr(0, text.size() - 4),                       // no end line
      text.substr(text.find('\n') + 1),                      // no heading
      std::string(text).replace(text.find("copied"), 6, "copyin"),  // unknown phase
      std::string(text).replace(text.find("from =") + 6, 1, "Z"),   // not hex
  };
  for (const std::string& b : broken) EXPECT_FALSE(parse_marker(b).has_value()) << b;
}

TEST(LayoutMarkers, FilesArePrivateWholeAndRemovedAndLeftoverTemporariesGo) {
  TempDir dir;
  // The folder does not exist yet, so opening it also has to create it. The mask 07777 below
  // includes the set-id and sticky bits, so the mode must be exactly 0700.
  auto folder = open_marker_folder(std::filesystem::path(dir.path()) / "journal");
  ASSERT_TRUE(folder.ok()) << folder.error();
  struct stat st;
  ASSERT_EQ(::stat((std::filesystem::path(dir.path()) / "journal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  IntentMarker m = sample_marker();
  ASSERT_TRUE(write_marker(*folder, m).ok());
  // Both writes carry op id 42, so the second takes the place of the first, and the scan below
  // must find one marker with the newer phase.
  m.phase = MarkerPhase::copying;
  ASSERT_TRUE(write_marker(*folder, m).ok());  // a phase change replaces it
  testing::write_bytes(std::filesystem::path(dir.path()) / "journal" / "op-9.tmp", "half");
  testing::write_bytes(std::filesystem::path(dir.path()) / "journal" / "op-8.marker", "garbage");
  // Reading also tidies up: a leftover .tmp file is deleted, while a marker that does not parse
  // stays on disk and is reported by name.
  auto scan = read_markers(*folder);
  ASSERT_TRUE(scan.ok());
  ASSERT_EQ(scan->markers.size(), 1u);
  EXPECT_EQ(scan->markers[0], m);
  EXPECT_EQ(scan->unreadable, (std::vector<std::string>{"op-8.marker"}));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / "journal" / "op-9.tmp"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.path()) / "journal" / "op-8.marker"));

  ASSERT_TRUE(remove_marker(*folder, m.op_id).ok());
  EXPECT_TRUE(read_markers(*folder)->markers.empty());
  EXPECT_TRUE(remove_marker(*folder, m.op_id).ok());  // already gone

  // A link in place of the folder is refused.
  std::filesystem::create_directory_symlink(std::filesystem::path(dir.path()) / "journal", std::filesystem::path(dir.path()) / "linked");
  // The link points to the folder that was opened successfully above, so the link itself is the
  // only reason for the refusal.
  EXPECT_FALSE(open_marker_folder(std::filesystem::path(dir.path()) / "linked").ok());
}

}  // namespace
}  // namespace corvale::organize::layout
