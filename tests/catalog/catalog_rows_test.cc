/*
 * Each test fills a BrowseDb through its insert helpers, or raw SQL where a test needs a row set
 * by hand, then compares what one row reader returns with the records it should build. The first
 * three tests cover listings: library roots and their decoded paths, loose media with an OCR code,
 * and the track names of a work. The RemovalRowsTest cases cover the questions asked about a
 * work's files: which files it has, where its folder is, and whether a root or path prefix also
 * holds media that is not its own. Paths are stored and compared as encoded blobs, so expected
 * values go through encode_path_blob.
 */
#include "catalog/catalog_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "commands/browse/browse_lists_fixture.h"
#include "support/storage_errors.h"

namespace corvale::catalog {
namespace {

using corvale::testing::storage_error_text;

using commands::testing::BrowseDb;
using commands::testing::encode_path_blob;
using commands::testing::hex_blob;

TEST(CatalogRows, RootListingAndPaths) {
  BrowseDb db;
  const int64_t a = db.add_root("/music");
  const int64_t b = db.add_root("/music/more", "offline", a);
  db.add_root("/other", "permission_required");
  auto rows = read_root_rows(db.db());
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 3u);
  // Comparing the whole record also pins the parent of a top-level root as nullopt and the path
  // blob as the encoded form of the native path.
  EXPECT_EQ((*rows)[0], (RootRow{a, "/music", true, encode_path_blob("/music"), std::nullopt}));
  EXPECT_EQ((*rows)[1].id, b);
  EXPECT_FALSE((*rows)[1].available);
  EXPECT_EQ((*rows)[1].parent_root_id, a);
  EXPECT_FALSE((*rows)[2].available);
  auto paths = root_paths(*rows);
  ASSERT_TRUE(paths.ok());
  EXPECT_EQ(*paths, (std::vector<std::string>{"/music", "/music/more", "/other"}));

  // A 7-byte path blob ends the listing with the decoding error's own text.
  db.exec(
      "INSERT INTO library_root(native_path,path_key,display_name) "
      "VALUES(X'2F006100620063',X'01','bad')");
  // Reading still succeeds with the malformed blob in the table, because the blob is carried
  // undecoded. Decoding happens in root_paths, where one bad row fails the whole call although the
  // three earlier paths decode.
  rows = read_root_rows(db.db());
  ASSERT_TRUE(rows.ok());
  auto failed = root_paths(*rows);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(storage_error_text(failed.error()),
            "invalid scan configuration: invalid UTF-16 path BLOB");
}

TEST(CatalogRows, LooseMediaWithTheirBestOcrCode) {
  BrowseDb db;
  // Leaves work_id unset, which is what makes the item loose; in_work below sets it and must stay
  // out of the listing.
  auto loose = [&](std::string kind, std::string path, std::string state = "present") {
    BrowseDb::Media m;
    m.kind = kind;
    m.path = path;
    m.state = state;
    return db.add_media(m);
  };
  const int64_t cover = loose("image", "Album/cover.jpg");
  const int64_t song = loose("audio", "Album/01.mp3");
  const int64_t rejected_only = loose("image", "Album/back.jpg");
  loose("video", "Album/clip.mp4");             // videos take no part
  loose("image", "Album/gone.jpg", "missing");  // nor missing files
  BrowseDb::Media in_work;
  in_work.kind = "image";
  in_work.work_id = db.add_work("w");
  db.add_media(in_work);

  const int64_t run = db.add_run(db.primary_file(cover), "ocr");
  const int64_t old_run = db.add_run(db.primary_file(cover), "ocr-old", false);
  // The evidence key is built from the code, so two candidates of the same run get different keys.
  auto candidate = [&](int64_t media, int64_t run_id, std::string code, int conf,
                       std::string status = "suggested") {
    db.exec(
        "INSERT INTO product_candidate(media_id,run_id,raw_text,normalized_code,source,"
        "confidence_bp,status,evidence_key) VALUES(" +
        std::to_string(media) + "," + std::to_string(run_id) + ",'x','" + code + "','ocr'," +
        std::to_string(conf) + ",'" + status + "','ocr:" + code + "')");
  };
  candidate(cover, run, "RJ111111", 5000);
  candidate(cover, run, "RJ222222", 7000);
  candidate(cover, old_run, "RJ333333", 9000);  // inactive run
  const int64_t back_run = db.add_run(db.primary_file(rejected_only), "ocr");
  candidate(rejected_only, back_run, "RJ444444", 9000, "rejected");

  auto rows = read_loose_media_rows(db.db());
  ASSERT_TRUE(rows.ok());
  std::map<int64_t, LooseMediaRow> by_id;
  for (auto& r : *rows) by_id[r.media_id] = r;
  // The count comes before the lookups because operator[] adds a default row for an absent id, and
  // the checks for an empty ocr_code could then pass on a row that was never read.
  ASSERT_EQ(by_id.size(), 3u);
  // 7000 beats 5000 within the active run. The 9000 of the inactive run would win if the state of
  // the run were ignored.
  EXPECT_EQ(by_id[cover].ocr_code, "RJ222222");
  EXPECT_EQ(by_id[cover].kind, "image");
  EXPECT_EQ(by_id[cover].display_name, "cover.jpg");
  EXPECT_EQ(by_id[cover].relative_path, encode_path_blob("Album/cover.jpg"));
  EXPECT_FALSE(by_id[song].ocr_code);
  // Its only candidate is rejected, so even a confidence of 9000 gives no code, yet the image
  // itself is still listed.
  EXPECT_FALSE(by_id[rejected_only].ocr_code);
}

TEST(CatalogRows, TrackNamesKeepMissingFiles) {
  BrowseDb db;
  const int64_t work = db.add_work("album");
  auto item = [&](std::string kind, std::string role, std::string state,
                  std::optional<int64_t> number) {
    BrowseDb::Media m;
    m.kind = kind;
    m.role = role;
    m.state = state;
    m.work_id = work;
    m.track = number;
    return db.add_media(m);
  };
  const int64_t present = item("audio", "track", "present", 2);
  const int64_t missing = item("video", "track", "missing", std::nullopt);
  // This item and the next each fail one condition: an image with the track role, and an audio
  // file with another role. Kind and role must both fit.
  item("image", "track", "present", 1);
  item("audio", "cover", "present", 1);
  auto rows = read_track_name_rows(db.db(), work);
  ASSERT_TRUE(rows.ok());
  // A set is compared, so the test does not depend on the order of the rows.
  std::set<int64_t> ids;
  for (auto& r : *rows) ids.insert(r.media_id);
  EXPECT_EQ(ids, (std::set<int64_t>{present, missing}));
}

// GoogleTest builds a new fixture object for each test, so every case starts with its own database
// holding one root and two works.
class RemovalRowsTest : public ::testing::Test {
 protected:
  int64_t media(std::optional<int64_t> work, std::string path, int64_t root) {
    BrowseDb::Media m;
    m.work_id = work;
    m.path = path;
    m.root_id = root;
    return db_.add_media(m);
  }
  // Must stay declared before the ids below: members are initialised in declaration order, and
  // their initialisers insert into this database.
  BrowseDb db_;
  int64_t root_ = db_.add_root("/lib");
  int64_t work_ = db_.add_work("mine");
  int64_t other_ = db_.add_work("other");
};

TEST_F(RemovalRowsTest, WorkFilesAndFolderWork) {
  const int64_t a = media(work_, "Mine/a.mp3", root_);
  // A second file of the same item, in the missing state. The listing must still return it, with
  // the 77 given here in its last field.
  const int64_t extra = db_.add_file(a, root_, "Mine/a.lrc", "missing", false, 77);
  media(other_, "Other/b.mp3", root_);
  auto files = read_work_file_rows(db_.db(), work_);
  ASSERT_TRUE(files.ok());
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].file_id, db_.primary_file(a));
  EXPECT_EQ((*files)[1], (WorkFileRow{extra, a, root_, encode_path_blob("Mine/a.lrc"), 77}));

  // A work without a folder_work row gives the distinct no-row error, which callers can tell from
  // a failed query through is_no_row.
  auto none = folder_work_location(db_.db(), work_);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(storage::is_no_row(none.error()));
  db_.exec("INSERT INTO folder_work(work_id,root_id,relative_path) VALUES(" +
           std::to_string(work_) + "," + std::to_string(root_) + "," +
           hex_blob(encode_path_blob("Mine")) + ")");
  auto loc = folder_work_location(db_.db(), work_);
  ASSERT_TRUE(loc.ok());
  EXPECT_EQ(loc->first, root_);
  EXPECT_EQ(loc->second, encode_path_blob("Mine"));
}

TEST_F(RemovalRowsTest, ForeignMediaTests) {
  media(work_, "Mine/a.mp3", root_);
  auto foreign = [&](int64_t root) {
    return root_has_foreign_media(db_.db(), root, work_).value();
  };
  EXPECT_FALSE(foreign(root_));
  // Only the work's own files, but another root nests inside: shared.
  const int64_t nested = db_.add_root("/lib/sub", "available", root_);
  EXPECT_TRUE(foreign(root_));
  EXPECT_FALSE(foreign(nested));
  // At root level a file of no work counts as foreign; the prefix check below ignores such files.
  media(std::nullopt, "loose.mp3", nested);
  EXPECT_TRUE(foreign(nested));

  // Under a prefix: files of no work do not count, files of another work do.
  const std::vector<uint8_t> loose_dir = encode_path_blob("Loose/");
  media(std::nullopt, "Loose/x.mp3", root_);
  EXPECT_FALSE(prefix_has_foreign_media(db_.db(), root_, loose_dir, work_).value());
  auto listed = read_prefix_file_rows(db_.db(), root_, loose_dir, work_);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].relative_path, encode_path_blob("Loose/x.mp3"));
  media(other_, "Loose/y.mp3", root_);
  EXPECT_TRUE(prefix_has_foreign_media(db_.db(), root_, loose_dir, work_).value());
  // The file of the other work makes the prefix foreign but is not listed itself: x.mp3 remains
  // the only row.
  EXPECT_EQ(read_prefix_file_rows(db_.db(), root_, loose_dir, work_)->size(), 1u);
  // The work's own files are listed under a prefix just as files of no work are.
  EXPECT_EQ(read_prefix_file_rows(db_.db(), root_, encode_path_blob("Mine/"), work_)->size(), 1u);
}

TEST_F(RemovalRowsTest, ExcludedPrefixes) {
  db_.exec("INSERT INTO excluded_root(native_path,added_ms) VALUES(" +
           hex_blob(encode_path_blob("/lib/Mine/Sub")) + ",1)");
  // The excluded folder lies beneath the prefix: "/lib/Mine/Sub" begins with "/lib/Mine/".
  EXPECT_TRUE(excluded_prefix_exists(db_.db(), encode_path_blob("/lib/Mine/")).value());
  // An excluded parent folder, shorter than the prefix, does not count.
  EXPECT_FALSE(excluded_prefix_exists(db_.db(), encode_path_blob("/lib/Mine/Sub/deeper/")).value());
  EXPECT_FALSE(excluded_prefix_exists(db_.db(), encode_path_blob("/lib/Other/")).value());
}

}  // namespace
}  // namespace corvale::catalog
