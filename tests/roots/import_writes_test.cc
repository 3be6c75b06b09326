// The root write and the subtitles intake of a path import.
#include <gtest/gtest.h>

#include "commands/roots_test_support.h"
#include "roots/import_writes.h"

namespace corvale::commands {
namespace {

using namespace ::corvale::roots;
using testing::RootsFixture;

// Runs write_import_root inside one write transaction and waits for it, so a test can query the
// result on the next line. The lambda captures the request by value and so keeps its own copy
// wherever the storage runs it. The one folder string fills both path fields, as the encoded blob
// and as plain text.
Result<ImportRootAnswer, storage::StorageError> write_root(
    RootsFixture& f, const std::string& folder, bool picked,
    std::optional<int64_t> drop_target = {}) {
  ImportRootRequest req{drop_target, scan::encode_path_blob(folder), folder, picked};
  return storage::write_transaction(f.storage,
                                    [req](sqlite3* db) { return write_import_root(db, req); })
      .wait();
}

// The row is keyed by the encoded path blob, as in excluded(), so the two helpers agree only when
// given the same spelling of a path. The 5 is a fixed time that a test can recognise later.
void exclude(RootsFixture& f, const std::string& path) {
  testing::exec_write(f.storage,
                      "INSERT INTO excluded_root VALUES(" + testing::blob_literal(path) + ",5)");
}

int64_t excluded(RootsFixture& f, const std::string& path) {
  return testing::query_int(f.storage, "SELECT count(*) FROM excluded_root WHERE native_path=" +
                                           testing::blob_literal(path));
}

TEST(ImportRootWrite, ResolvesToDeepestContainingRootOrCreates) {
  RootsFixture f;
  const int64_t music = testing::insert_root(f.storage, "/d/Music");
  const int64_t a = testing::insert_root(f.storage, "/d/Music/A");
  exclude(f, "/d/Music");

  // Both roots contain this folder, and the deeper one, A, has to win over Music. The false in the
  // answer says that no root was created.
  EXPECT_EQ(write_root(f, "/d/Music/A/B", false).value(), (ImportRootAnswer{a, false}));
  // The folder of an existing root: that root, and its own exclusion goes.
  EXPECT_EQ(write_root(f, "/d/Music", false).value(), (ImportRootAnswer{music, false}));
  EXPECT_EQ(excluded(f, "/d/Music"), 0);

  // "/d/Music2" starts with the text "/d/Music" but is a different folder, so a new root is made.
  // Its display name is the last path component, and without a drop target it has no parent.
  auto made = write_root(f, "/d/Music2/Album", false).value();
  EXPECT_TRUE(made.created);
  EXPECT_EQ(
      testing::query_int(
          f.storage, "SELECT count(*) FROM library_root WHERE id=" + std::to_string(made.root_id) +
                         " AND display_name='Album' AND parent_root_id IS NULL"),
      1);
  // "/" has no last component to take a name from, so the whole path becomes the display name.
  auto top = write_root(f, "/", false).value();
  EXPECT_EQ(
      testing::query_int(f.storage, "SELECT count(*) FROM library_root WHERE id=" +
                                        std::to_string(top.root_id) + " AND display_name='/'"),
      1);
}

TEST(ImportRootWrite, NewRootJoinsOnlyATopLevelDropTarget) {
  RootsFixture f;
  const int64_t top = testing::insert_root(f.storage, "/g/top");
  const int64_t child = testing::insert_root(f.storage, "/g/child", top);
  // coalesce turns a NULL parent into 0, so 0 below means a top-level root.
  auto parent_of = [&](int64_t id) {
    return testing::query_int(
        f.storage,
        "SELECT coalesce(parent_root_id,0) FROM library_root WHERE id=" + std::to_string(id));
  };
  EXPECT_EQ(parent_of(write_root(f, "/n/1", false, top)->root_id), top);
  // The target already has a parent, and groups are one level deep here: the new root stays at top
  // level and does not move up to the child's own parent.
  EXPECT_EQ(parent_of(write_root(f, "/n/2", false, child)->root_id), 0);
  // An unknown target id is ignored; the import still succeeds.
  EXPECT_EQ(parent_of(write_root(f, "/n/3", false, 999)->root_id), 0);
}

TEST(ImportRootWrite, PickedFolderLiftsTheExclusionsItOverrides) {
  RootsFixture f;
  testing::insert_root(f.storage, "/d/Music/Kept");
  // Relative to /d/Music these are an ancestor, the folder itself, a folder inside it, a folder
  // inside the nested root Kept, and an unrelated folder.
  for (auto p : {"/d", "/d/Music", "/d/Music/Old", "/d/Music/Kept/Sub", "/e/Other"}) exclude(f, p);

  // This call creates the root, and even the exclusion of that very folder survives it. Lifting on
  // creation therefore depends on the picked flag.
  ASSERT_TRUE(write_root(f, "/d/Music", false));
  EXPECT_EQ(testing::query_int(f.storage, "SELECT count(*) FROM excluded_root"),
            5);  // unpicked: none

  // The root exists by now, so this also shows that picking works on a known root. Three of the
  // five exclusions go; the one under Kept stays because a deeper root covers it.
  ASSERT_TRUE(write_root(f, "/d/Music", true));
  EXPECT_EQ(excluded(f, "/d"), 0);
  EXPECT_EQ(excluded(f, "/d/Music"), 0);
  EXPECT_EQ(excluded(f, "/d/Music/Old"), 0);
  EXPECT_EQ(excluded(f, "/d/Music/Kept/Sub"), 1);
  EXPECT_EQ(excluded(f, "/e/Other"), 1);
}

TEST(ImportRootWrite, UndecodableRootFailsTheWrite) {
  RootsFixture f;
  // Path blobs hold two-byte units. These three bytes are one whole unit, 2F 00, and half of
  // another, so decoding has to fail.
  testing::exec_write(f.storage,
                      "INSERT INTO library_root(native_path,path_key,display_name) "
                      "VALUES(X'2F0041',X'2F0041','bad')");
  // The requested folder has nothing to do with the bad row. Finding the containing root means
  // decoding the stored roots, so one bad row stops the import.
  auto r = write_root(f, "/d/x", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(storage::to_string(r.error()),
            "invalid storage configuration: invalid scan configuration: invalid UTF-16 path BLOB");
}

// Returns the stored JSON text exactly as written, or an empty string when the setting has no row.
std::string intake(RootsFixture& f) {
  auto r = storage::write_transaction(
               f.storage,
               [](sqlite3* db) -> Result<std::string, storage::StorageError> {
                 sqlite3_stmt* st = nullptr;
                 sqlite3_prepare_v2(
                     db, "SELECT value_json FROM app_setting WHERE key='subtitles.intake'", -1, &st,
                     nullptr);
                 std::string v;
                 if (sqlite3_step(st) == SQLITE_ROW)
                   v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                 // The text was copied into v first, because the pointer from sqlite3_column_text
                 // dies with the statement. Finalizing here also ends the read before the
                 // transaction finishes.
                 sqlite3_finalize(st);
                 return v;
               })
               .wait();
  return *r;
}

// The value is pasted between single quotes, so it must not contain one itself. REPLACE lets a
// loop overwrite the setting again and again.
void set_intake(RootsFixture& f, const std::string& value) {
  testing::exec_write(
      f.storage, "INSERT OR REPLACE INTO app_setting VALUES('subtitles.intake','" + value + "',1)");
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not the
// calling test.
void record(RootsFixture& f, std::vector<int64_t> ids, int64_t since, int64_t now) {
  ASSERT_TRUE(storage::write_transaction(f.storage, [=](sqlite3* db) {
                return record_subtitles_intake(db, ids, since, now);
              }).wait());
}

TEST(SubtitlesIntake, KeepsOlderSinceMovesToFrontAndPrunes) {
  RootsFixture f;
  // In a fresh database the ids run from 1 to 12 and match the folder names, which is why 77 below
  // is a root that does not exist.
  for (int i = 0; i < 12; ++i) testing::insert_root(f.storage, "/r/" + std::to_string(i + 1));
  constexpr int64_t day = 86400000;
  const int64_t now = 100 * day;
  // Root 12 three days ago, root 3 eight days ago (too old), root 77 gone.
  set_intake(f, "[{\"root\":5,\"since\":" + std::to_string(now - day) + ",\"x\":1},[12," +
                    std::to_string(now - 3 * day) +
                    "],{\"root\":3,\"since\":" + std::to_string(now - 8 * day) +
                    "},{\"root\":77,\"since\":" + std::to_string(now) + "}]");
  // Root 12, stored as a pair, keeps its older time of three days ago although now is offered, and
  // its repeat in the list adds nothing. Root 1 is new and gets now. Root 5 moves behind them and
  // loses its extra field; 3 and 77 are dropped.
  record(f, {12, 1, 12}, now, now);
  EXPECT_EQ(intake(f), "[{\"root\":12,\"since\":" + std::to_string(now - 3 * day) +
                           "},{\"root\":1,\"since\":" + std::to_string(now) +
                           "},{\"root\":5,\"since\":" + std::to_string(now - day) + "}]");

  // Seven ids go in front of the stored 12, 1, 5, which makes ten, and the list is cut to eight.
  // Root 3 may return because it now comes with a fresh time.
  record(f, {2, 3, 4, 6, 7, 8, 9}, now, now);
  auto entries = parse_intake_entries(intake(f));
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries.front().root, 2);
  EXPECT_EQ(entries.back().root, 12);  // 1 and 5 were cut
}

TEST(SubtitlesIntake, UnreadableStoredValueIsReplaced) {
  RootsFixture f;
  testing::insert_root(f.storage, "/r/1");
  for (std::string bad :
       {"{\"root\":1,\"since\":2}", "\"text\"", "[{\"root\":1}]",
        "[{\"root\":1,\"since\":2,\"since\":3}]", "[[1,2,3]]", "[{\"root\":1.5,\"since\":2}]"}) {
    set_intake(f, bad);
    // Since and now differ, so the 40 in the result must come from since. Several bad values hold
    // the older time 2; had they been read as valid, that time would have been kept instead of 40.
    record(f, {1}, 40, 50);
    EXPECT_EQ(intake(f), "[{\"root\":1,\"since\":40}]") << bad;
  }
}

}  // namespace
}  // namespace corvale::commands
