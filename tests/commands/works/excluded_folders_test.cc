// list_excluded and restore_excluded through the dispatcher: the listing's
// order and JSON, and every road of a restore (rescan of the innermost
// root, import of a folder, a file's exclusion lifted) with its failures.
#include "commands/works/excluded_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "works_test_support.h"

namespace corvale::commands {
namespace {

using testing::count_rows;
using testing::insert_exclusion;
using testing::RootsFixture;

// Returns the reply as text: "ok " and the JSON result, or "err " and the error text.
std::string list(RootsFixture& f) {
  return testing::call_works_command(f, "list_excluded", json::Value::object());
}

std::string restore(RootsFixture& f, int64_t id) {
  json::Value args = json::Value::object();
  args.set("id", json::Value(id));
  return testing::call_works_command(f, "restore_excluded", std::move(args));
}

// The rowid is also the id the commands use. Once a restore has deleted the newest row, this names
// the one before it, so repeated calls walk back through the rows.
int64_t last_exclusion(RootsFixture& f) {
  return testing::query_int(f.storage, "SELECT max(rowid) FROM excluded_root");
}

int64_t exclusions(RootsFixture& f) { return count_rows(f.storage, "excluded_root"); }

// Keeps the root ids in the order the scans were asked for, so a test can compare which roots were
// chosen and how many.
std::vector<int64_t> scanned_roots(RootsFixture& f) {
  std::vector<int64_t> out;
  for (const services::ScanRequest& r : f.take_scans()) out.push_back(r.root_id);
  return out;
}

TEST(ListExcluded, NewestFirstWithEveryKeyInOrder) {
  RootsFixture f;
  EXPECT_EQ(list(f), "ok []");

  const std::string lib = f.folder("lib");
  testing::insert_root(f.storage, lib);
  testing::make_file(lib + "/RJ01 Title/01.mp3");
  insert_exclusion(f.storage, lib + "/RJ01 Title/01.mp3", 100);
  insert_exclusion(f.storage, lib + "/gone", 300);
  // This row is the root folder itself, so its inside_root is false, while the missing "gone"
  // below it is inside: that flag comes from the path alone and not from the disk.
  insert_exclusion(f.storage, lib, 300);  // same time, higher id: first
  // The three rows were inserted in sequence, so their ids are id - 2, id - 1 and id. The expected
  // order is id, id - 1, id - 2: the two rows at 300 first, then the one at 100.
  const int64_t id = last_exclusion(f);
  EXPECT_EQ(list(f), "ok [{\"id\":" + std::to_string(id) + ",\"name\":\"lib\",\"path\":\"" + lib +
                         "\",\"added_ms\":300,\"is_file\":false,\"exists\":true,"
                         "\"inside_root\":false},"
                         "{\"id\":" +
                         std::to_string(id - 1) + ",\"name\":\"gone\",\"path\":\"" + lib +
                         "/gone\",\"added_ms\":300,\"is_file\":false,\"exists\":false,"
                         "\"inside_root\":true},"
                         "{\"id\":" +
                         std::to_string(id - 2) + ",\"name\":\"01.mp3\",\"path\":\"" + lib +
                         "/RJ01 Title/01.mp3\",\"added_ms\":100,\"is_file\":true,"
                         "\"exists\":true,\"inside_root\":true}]");
}

TEST(ListExcluded, CatalogueFailuresAreStorageErrors) {
  RootsFixture f;
  // Without the table both commands fail in storage, and the listing must report that instead of
  // an empty list.
  testing::exec_write(f.storage, "DROP TABLE excluded_root");
  EXPECT_EQ(list(f).rfind("err STORAGE_ERROR: ", 0), 0u) << list(f);
  EXPECT_EQ(restore(f, 1).rfind("err STORAGE_ERROR: ", 0), 0u);
}

TEST(RestoreExcluded, ArgumentsAndRowsThatCannotBeRestored) {
  RootsFixture f;
  EXPECT_EQ(testing::call_works_command(f, "restore_excluded", json::Value::object())
                .rfind("err invalid args `id`", 0),
            0u);
  // A number with a fraction is refused as an argument and not rounded to id 1 or 2.
  json::Value fraction = json::Value::object();
  fraction.set("id", json::Value(1.5));
  EXPECT_EQ(
      testing::call_works_command(f, "restore_excluded", std::move(fraction)).rfind("err ", 0), 0u);

  insert_exclusion(f.storage, f.folder("kept"), 1);
  const int64_t kept = last_exclusion(f);
  // An id past the last row, zero and a negative id are valid arguments that match no row, so the
  // answer is about the row and not about the argument.
  for (int64_t id : {kept + 1, int64_t{0}, int64_t{-1}})
    EXPECT_EQ(restore(f, id), "err EXCLUDED_MISSING") << id;

  // Three bytes are one and a half UTF-16 units. The listing drops such a row, but a restore that
  // names it reports the decoding error.
  testing::exec_write(f.storage,
                      "INSERT INTO excluded_root(native_path,added_ms) VALUES(X'2F0041',2)");
  EXPECT_EQ(restore(f, last_exclusion(f)), "err SCAN_CONFIG: invalid UTF-16 path BLOB");

  insert_exclusion(f.storage, f.files.string() + "/never-there", 3);
  EXPECT_EQ(restore(f, last_exclusion(f)), "err EXCLUDED_GONE");
  // A relative path names nothing: never the working folder.
  insert_exclusion(f.storage, ".", 4);
  EXPECT_EQ(restore(f, last_exclusion(f)), "err EXCLUDED_GONE");
  // The four rows are the kept folder, the broken blob, the vanished path and the relative one. A
  // restore that fails leaves its row in place, adds no root and asks for no scan.
  EXPECT_EQ(exclusions(f), 4);
  EXPECT_EQ(count_rows(f.storage, "library_root"), 0);
  EXPECT_TRUE(f.take_scans().empty());
}

TEST(RestoreExcluded, InsideRootsTheInnermostIsRescanned) {
  RootsFixture f;
  const std::string a = f.folder("a");
  const std::string b = f.folder("a/b");
  const int64_t root_a = testing::insert_root(f.storage, a);
  const int64_t root_b = testing::insert_root(f.storage, b, root_a);
  // A sibling whose name starts with "b". It is inserted last, so choosing the root by string
  // prefix or by newest row would pick it wrongly.
  testing::insert_root(f.storage, f.folder("a/b2"));
  testing::make_file(b + "/RJ01/01.mp3");
  insert_exclusion(f.storage, b + "/RJ01/01.mp3", 1);
  const uint64_t before = f.state.library_generation->load();

  EXPECT_EQ(restore(f, last_exclusion(f)), "ok true");
  EXPECT_EQ(exclusions(f), 0);
  // Both a and a/b contain the path; the deeper one is scanned, and a is not scanned as well.
  EXPECT_EQ(scanned_roots(f), (std::vector<int64_t>{root_b}));
  EXPECT_GT(f.state.library_generation->load(), before);

  // Two roots of the same folder: the higher id wins.
  EXPECT_EQ(innermost_root(b + "/RJ02", {{root_b, b}, {9, b}, {root_a, a}}), 9);
  // A path equal to the root is not inside it, the same rule the listing's inside_root follows.
  EXPECT_EQ(innermost_root(b, {{root_b, b}}), std::nullopt);
}

TEST(RestoreExcluded, RefusedOrFailedRescanAnswersFalseWithTheRowDeleted) {
  RootsFixture f;
  const std::string lib = f.folder("lib");
  testing::insert_root(f.storage, lib);
  insert_exclusion(f.storage, lib + "/RJ01", 1);
  // A path in this set makes the rescan request be refused. The row is already deleted by then, so
  // the answer "ok false" means that no scan was started, not that the restore failed.
  f.state.queued_scan_paths->lock()->insert(lib);  // being scanned
  uint64_t before = f.state.library_generation->load();
  EXPECT_EQ(restore(f, last_exclusion(f)), "ok false");
  EXPECT_EQ(exclusions(f), 0);
  // The generation still rises by one, because the list of exclusions changed even without a scan.
  EXPECT_EQ(f.state.library_generation->load(), before + 1);

  // A root folder gone from disk is still asked for, not examined.
  const std::string gone = f.folder("gone");
  testing::insert_root(f.storage, gone);
  insert_exclusion(f.storage, gone + "/RJ02", 2);
  // Removed after the root was stored, so the catalogue has a root whose folder is missing. The
  // answer is false and not EXCLUDED_GONE, which is kept for paths outside the roots.
  std::filesystem::remove(gone);
  before = f.state.library_generation->load();
  EXPECT_EQ(restore(f, last_exclusion(f)), "ok false");
  EXPECT_EQ(exclusions(f), 0);
  EXPECT_EQ(f.state.library_generation->load(), before + 1);
  EXPECT_TRUE(f.take_scans().empty());
}

TEST(RestoreExcluded, OutsideEveryRootAFileOnlyLosesItsExclusion) {
  RootsFixture f;
  testing::make_file(f.files / "loose/01.mp3");
  // The link points to a folder but is not followed, so it takes the file's road: its exclusion is
  // lifted and nothing is imported.
  std::filesystem::create_symlink(f.files / "loose", f.files / "link-to-folder");
  insert_exclusion(f.storage, (f.files / "loose/01.mp3").string(), 1);
  insert_exclusion(f.storage, (f.files / "link-to-folder").string(), 2);
  const uint64_t before = f.state.library_generation->load();
  EXPECT_EQ(restore(f, last_exclusion(f)), "ok false");
  EXPECT_EQ(restore(f, last_exclusion(f)), "ok false");
  EXPECT_EQ(exclusions(f), 0);
  EXPECT_EQ(count_rows(f.storage, "library_root"), 0);
  // One step for each of the two restores.
  EXPECT_EQ(f.state.library_generation->load(), before + 2);
  EXPECT_TRUE(f.take_scans().empty());
}

TEST(RestoreExcluded, OutsideEveryRootAFolderIsImported) {
  RootsFixture f;
  const std::string folder = f.folder("removed root");
  insert_exclusion(f.storage, folder, 1);
  insert_exclusion(f.storage, f.folder("other"), 2);
  // The folder was inserted before "other", so its row is one below the last.
  EXPECT_EQ(restore(f, last_exclusion(f) - 1), "ok true");
  EXPECT_EQ(count_rows(f.storage, "library_root"), 1);
  EXPECT_EQ(exclusions(f), 1);  // the import lifted the folder's own
  const auto scans = f.take_scans();
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans.front().path, folder);

  // A path equal to a root is not inside it: it is examined and imported
  // again, which resolves to the same root.
  f.state.queued_scan_paths->lock()->clear();
  // The trailing slash makes the text differ from the stored root while naming the same folder.
  insert_exclusion(f.storage, folder + "/", 3);
  EXPECT_EQ(list(f).find("\"inside_root\":true"), std::string::npos);
  EXPECT_EQ(restore(f, last_exclusion(f)), "ok true");
  EXPECT_EQ(count_rows(f.storage, "library_root"), 1);
}

TEST(RestoreExcluded, FailedDeleteChangesNothing) {
  RootsFixture f;
  const std::string lib = f.folder("lib");
  testing::insert_root(f.storage, lib);
  testing::make_file(f.files / "loose.mp3");
  insert_exclusion(f.storage, lib + "/RJ01", 1);
  insert_exclusion(f.storage, (f.files / "loose.mp3").string(), 2);
  // Lets rows be read but not deleted, so both restores get as far as the delete.
  testing::exec_write(f.storage,
                      "CREATE TRIGGER keep BEFORE DELETE ON excluded_root BEGIN "
                      "SELECT RAISE(ABORT,'refused'); END");
  const uint64_t before = f.state.library_generation->load();
  // The first id lies inside the root and would be rescanned; the second is a loose file outside.
  // On both roads the delete comes before the generation step and the scan, so its failure leaves
  // nothing half done.
  for (int64_t id : {last_exclusion(f) - 1, last_exclusion(f)})
    EXPECT_EQ(restore(f, id).rfind("err STORAGE_ERROR: ", 0), 0u) << id;
  EXPECT_EQ(exclusions(f), 2);
  EXPECT_EQ(f.state.library_generation->load(), before);
  EXPECT_TRUE(f.take_scans().empty());
}

TEST(RestoreExcluded, RefusedImportKeepsTheExclusion) {
  RootsFixture f;
  const std::string folder = f.folder("holds-config");
  // Puts the configuration folder inside the excluded one, which makes the import refuse it. The
  // variable has to stay set until the restore has run.
  const corvale::testing::ScopedEnv config("XDG_CONFIG_HOME", folder + "/config");
  insert_exclusion(f.storage, folder, 1);
  const uint64_t before = f.state.library_generation->load();
  EXPECT_EQ(restore(f, last_exclusion(f)), "err SYSTEM_FOLDER");
  // On the import road the exclusion is lifted by the import itself, so a refusal leaves the row,
  // and the folder remains listed for another try.
  EXPECT_EQ(exclusions(f), 1);
  EXPECT_EQ(f.state.library_generation->load(), before);
  EXPECT_NE(list(f).find("holds-config"), std::string::npos);
}

}  // namespace
}  // namespace corvale::commands
