// The catalogue reads of one work's analysis inputs and of the known circles,
// on a real catalogue in a temporary folder.
#include "organize/analyze/gather.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "organize/evidence/evidence.h"
#include "scan/path_blob.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "support/sql_literals.h"
#include "support/storage_errors.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::organize::analyze {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::sql_blob;
using corvale::testing::sql_text;
using corvale::testing::storage_error_text;

class GatherCatalogue : public ::testing::Test {
 protected:
  GatherCatalogue() : storage_(open_in(dir_)) {
    exec("INSERT INTO processor VALUES('p','native','m','1',NULL,'MIT','{}')");
    root_ = insert("INSERT INTO library_root(native_path,path_key,display_name) VALUES(" +
                   sql_blob(scan::encode_path_blob("/lib")) + "," +
                   sql_blob(scan::encode_path_blob("/lib")) + ",'lib')");
  }

  void exec(const std::string& sql) { corvale::testing::writer_exec(storage_, sql); }
  int64_t insert(const std::string& sql) { return corvale::testing::writer_insert(storage_, sql); }

  int64_t work(const std::string& title, const std::string& rj_code = "") {
    return insert("INSERT INTO work(title,rj_code) VALUES(" + sql_text(title) + "," +
                  (rj_code.empty() ? "NULL" : sql_text(rj_code)) + ")");
  }
  int64_t media(int64_t work_id, const std::string& kind = "audio",
                const std::string& role = "main") {
    return insert(
        "INSERT INTO media_item(work_id,kind,role,title,normalized_title,created_ms,updated_ms) "
        "VALUES(" +
        std::to_string(work_id) + "," + sql_text(kind) + "," + sql_text(role) + ",'t','t',1,1)");
  }
  int64_t file(int64_t media_id, const std::string& relative, const std::string& state = "present",
               int primary = 1, int64_t revision = 1) {
    const std::string blob = sql_blob(scan::encode_path_blob(relative));
    return insert(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,revision,state,is_primary) VALUES(" +
        std::to_string(media_id) + "," + std::to_string(root_) + "," + blob + "," + blob +
        ",'d',1,1," + std::to_string(revision) + "," + sql_text(state) + "," +
        std::to_string(primary) + ")");
  }
  int64_t run(int64_t file_id, int64_t revision, int active, const std::string& stage = "ocr",
              const std::string& digest = "d") {
    return insert(
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
        "precision,active,completed_ms,elapsed_ms) VALUES(" +
        std::to_string(file_id) + "," + std::to_string(revision) + "," + sql_text(stage) +
        ",'p'," + sql_text(digest) + ",'cpu','fp32'," + std::to_string(active) + ",1,0)");
  }
  void span(int64_t run_id, int ordinal, const std::string& kind, const std::string& text) {
    exec("INSERT INTO analysis_span(run_id,ordinal,kind,text) VALUES(" + std::to_string(run_id) +
         "," + std::to_string(ordinal) + "," + sql_text(kind) + "," + sql_text(text) + ")");
  }
  void code(int64_t work_id, const std::string& c) {
    exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES(" + sql_text(c) + "," +
         std::to_string(work_id) + ",'path')");
  }
  void org(const std::string& name, const std::string& kind) {
    exec("INSERT INTO organization(name,kind) VALUES(" + sql_text(name) + "," + sql_text(kind) +
         ")");
  }
  void evidence(int64_t work_id, const std::string& field, const std::string& value,
                const std::string& status) {
    exec(
        "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
        "detail,updated_ms) VALUES(" +
        std::to_string(work_id) + "," + sql_text(field) + "," + sql_text(value) + "," +
        sql_text(fold_name_key(value)) + ",'folder',5000," + sql_text(status) + ",'',1)");
  }

  std::optional<AnalysisInputs> gather_ok(int64_t work_id) {
    auto r = await_on_runtime(gather_work(storage_, work_id));
    EXPECT_TRUE(r.ok()) << storage_error_text(r.error());
    if (!r.ok() || !*r) return std::nullopt;
    return std::move((*r)->inputs);
  }
  std::vector<std::string> circles(std::set<std::string> keys) {
    auto r = await_on_runtime(read_known_circles(storage_, std::move(keys)));
    EXPECT_TRUE(r.ok()) << storage_error_text(r.error());
    return r.ok() ? *r : std::vector<std::string>{};
  }
  std::vector<std::string> lease_labels() const {
    std::vector<std::string> labels;
    std::ifstream log(storage_.read_pool()->reads_log_path());
    std::string line;
    while (std::getline(log, line)) labels.push_back(line.substr(line.rfind(' ') + 1));
    return labels;
  }
  PrimaryFile primary(const std::string& relative, const std::string& role = "main",
                      const std::string& kind = "audio") const {
    return PrimaryFile{scan::encode_path_blob("/lib"), scan::encode_path_blob(relative), role, kind};
  }

  int64_t root_ = 0;

 private:
  static storage::Storage open_in(const corvale::testing::TempDir& dir) {
    storage::StorageConfig config;
    config.read_connections = 2;
    config.slow_read_threshold = std::chrono::milliseconds(0);
    auto s = storage::open_storage(dir / "catalog.sqlite", config);
    if (!s.ok()) throw std::runtime_error("open_storage: " + storage::to_string(s.error()));
    return std::move(s).value();
  }

  corvale::testing::TempDir dir_;

 protected:
  storage::Storage storage_;
};

TEST_F(GatherCatalogue, AnIdWithoutAWorkRowGivesNoWorkAndBothReadsUseTheGatherLease) {
  work("other");
  auto r = await_on_runtime(gather_work(storage_, 999));
  ASSERT_TRUE(r.ok()) << storage_error_text(r.error());
  EXPECT_FALSE(r->has_value());
  circles({});
  EXPECT_EQ(lease_labels(), (std::vector<std::string>{"corvale::organize::analyze::gather",
                                                      "corvale::organize::analyze::gather"}));
}

TEST_F(GatherCatalogue, OnlyPresentPrimaryFilesAreListedWithTheirRootRoleAndKind) {
  const int64_t w = work("Title", "RJ01234567");
  file(media(w), "gone.mp3", "missing");
  file(media(w), "locked.mp3", "unreadable");
  const int64_t m = media(w, "image", "cover");
  file(m, "cover-copy.jpg", "present", 0);
  // Another work's file is not this work's.
  file(media(work("other")), "elsewhere.mp3");
  const auto empty = gather_ok(w);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (AnalysisInputs{"Title", {}, {}, {"RJ01234567"}, w}));

  file(m, "cover.jpg");
  file(media(w, "audio", "track"), "01.mp3");
  const auto full = gather_ok(w);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->primary_files, (std::vector<PrimaryFile>{primary("01.mp3", "track", "audio"),
                                                           primary("cover.jpg", "cover", "image")}));
}

TEST_F(GatherCatalogue, KeepsTheFirst2000FilesInTheByteOrderOfTheirStoredPaths) {
  const int64_t w = work("many");
  std::vector<std::string> names = {"\u0130x.mp3", "Ax.mp3"};
  for (int i = 0; i < 1999; ++i) names.push_back("n" + std::to_string(10000 + i) + ".mp3");
  std::string media_rows, file_rows;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string id = std::to_string(100000 + i);
    const std::string blob = sql_blob(scan::encode_path_blob(names[i]));
    media_rows += std::string(i ? "," : "") + "(" + id + "," + std::to_string(w) +
                  ",'audio','t','t',1,1)";
    file_rows += std::string(i ? "," : "") + "(" + id + "," + std::to_string(root_) + "," + blob +
                 "," + blob + ",'d',1,1)";
  }
  exec("INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,updated_ms) "
       "VALUES" + media_rows);
  exec("INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns) VALUES" + file_rows);

  const auto inputs = gather_ok(w);
  ASSERT_TRUE(inputs);
  ASSERT_EQ(inputs->primary_files.size(), 2000u);
  // U+0130 is stored as 30 01, "A" as 41 00: the low byte decides first.
  EXPECT_EQ(inputs->primary_files[0].relative_path, scan::encode_path_blob("\u0130x.mp3"));
  EXPECT_EQ(inputs->primary_files[1].relative_path, scan::encode_path_blob("Ax.mp3"));
  std::vector<std::string> blobs;
  for (const std::string& n : names) blobs.push_back(scan::encode_path_blob(n));
  std::sort(blobs.begin(), blobs.end());
  blobs.pop_back();
  std::vector<std::string> got;
  for (const PrimaryFile& f : inputs->primary_files) got.push_back(f.relative_path);
  EXPECT_EQ(got, blobs);
}

TEST_F(GatherCatalogue, ReadsOcrSpansOfTheActiveRunOfEachCoverEntrysCurrentRevision) {
  const int64_t w = work("covers");
  const int64_t cover = media(w, "image", "cover");
  const int64_t current = file(cover, "cover.jpg", "present", 1, 2);
  const int64_t active = run(current, 2, 1);
  span(active, 1, "ocr", "second");
  span(active, 0, "ocr", "first");
  span(active, 2, "speech", "spoken");
  span(active, 3, "acoustic", "noise");
  span(active, 4, "ocr", "");
  span(run(current, 2, 0, "ocr", "old-config"), 0, "ocr", "inactive run");
  span(run(current, 1, 1, "ocr-old"), 0, "ocr", "older revision");
  // A cover whose entry went missing keeps its active run for its revision.
  const int64_t missing = file(cover, "cover-old.jpg", "missing", 0, 1);
  span(run(missing, 1, 1), 0, "ocr", "missing cover");
  // Pages are no covers.
  const int64_t page = file(media(w, "image", "page"), "page.jpg");
  span(run(page, 1, 1), 0, "ocr", "page text");

  const auto inputs = gather_ok(w);
  ASSERT_TRUE(inputs);
  EXPECT_EQ(inputs->cover_ocr_texts,
            (std::vector<std::string>{"first", "second", "", "missing cover"}));
}

TEST_F(GatherCatalogue, KeepsTheFirst200OcrTexts) {
  const int64_t w = work("long");
  const int64_t run_id = run(file(media(w, "image", "cover"), "cover.jpg"), 1, 1);
  std::string rows;
  for (int i = 0; i < 201; ++i) {
    rows += std::string(i ? "," : "") + "(" + std::to_string(run_id) + "," + std::to_string(i) +
            ",'ocr','t" + std::to_string(i) + "')";
  }
  exec("INSERT INTO analysis_span(run_id,ordinal,kind,text) VALUES" + rows);
  const auto inputs = gather_ok(w);
  ASSERT_TRUE(inputs);
  ASSERT_EQ(inputs->cover_ocr_texts.size(), 200u);
  EXPECT_EQ(inputs->cover_ocr_texts.back(), "t199");
}

TEST_F(GatherCatalogue, ListsEachProductCodeOnceWithTheRjCode) {
  const int64_t both = work("both", "RJ01234567");
  code(both, "RJ01234567");
  code(both, "VJ01234567");
  const int64_t only_rj = work("rj", "RJ07654321");
  const int64_t none = work("none");
  const auto codes = [&](int64_t w) {
    auto inputs = gather_ok(w);
    std::vector<std::string> c = inputs ? inputs->product_codes : std::vector<std::string>{};
    std::sort(c.begin(), c.end());
    return c;
  };
  EXPECT_EQ(codes(both), (std::vector<std::string>{"RJ01234567", "VJ01234567"}));
  EXPECT_EQ(codes(only_rj), (std::vector<std::string>{"RJ07654321"}));
  EXPECT_EQ(codes(none), (std::vector<std::string>{}));
}

TEST_F(GatherCatalogue, KnownCirclesAreOrganizationsAndUnrejectedCircleEvidenceMatchingAKey) {
  const int64_t other = work("other");
  org("Studio S", "studio");
  org("Publisher P", "publisher");
  org("サークルA", "circle");
  org("Unmatched", "circle");
  evidence(other, "circle", "Suggested C", "suggested");
  evidence(other, "circle", "Accepted C", "accepted");
  evidence(other, "circle", "Rejected C", "rejected");
  evidence(other, "voice_actor", "Actor", "suggested");
  evidence(other, "circle", "サークルA", "accepted");

  EXPECT_EQ(circles({}), std::vector<std::string>{});
  std::set<std::string> keys;
  for (const char* name : {"studios", "publisherp", "サークルa", "suggestedc", "acceptedc",
                           "rejectedc", "actor"}) {
    keys.insert(name);
  }
  std::vector<std::string> found = circles(keys);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"Accepted C", "Publisher P", "Studio S",
                                             "Suggested C", "サークルA"}));
  // The whole name is folded: full-width letters and spaces do not matter,
  // a part of a name is no match.
  EXPECT_EQ(circles({fold_name_key("Ｓｔｕｄｉｏ　S")}), std::vector<std::string>{"Studio S"});
  EXPECT_EQ(circles({"studio"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvale::organize::analyze
