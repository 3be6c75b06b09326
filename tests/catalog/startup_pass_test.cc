#include "catalog/startup_pass.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/stored_path.h"
#include "library_storage.h"
#include "linking_rows.h"

namespace corvale::catalog {
namespace {

using testing::insert_file;
using testing::insert_root;
using testing::query_int;
using testing::run_sql;

class StartupPassTest : public ::testing::Test {
 protected:
  std::optional<int64_t> int_of(const std::string& sql) {
    return lib_.read<std::optional<int64_t>>([sql](sqlite3* db) { return query_int(db, sql); });
  }
  StartupPassHooks hooks(Result<ProbeDrainCounts, storage::StorageError> probes,
                         Result<AnalysisCounts, storage::StorageError> analysis) {
    StartupPassHooks h;
    h.drain_probe_jobs = [this, probes] {
      ++probe_calls_;
      return probes;
    };
    h.analyze = [this, analysis] {
      ++analyze_calls_;
      return analysis;
    };
    h.publish_library_progress = [this] { ++publications_; };
    h.log = [this](std::string_view line) { log_.emplace_back(line); };
    return h;
  }

  testing::LibraryStorage lib_;
  std::vector<std::string> log_;
  int probe_calls_ = 0;
  int analyze_calls_ = 0;
  int publications_ = 0;
};

TEST_F(StartupPassTest, EmptyCataloguePublishesNothing) {
  run_startup_catalog_pass(lib_.storage(), hooks(ProbeDrainCounts{}, AnalysisCounts{}));
  EXPECT_EQ(probe_calls_, 1);
  EXPECT_EQ(analyze_calls_, 1);
  EXPECT_EQ(publications_, 0);
  // Absent hooks are steps with nothing to do.
  run_startup_catalog_pass(lib_.storage(), StartupPassHooks{});
}

TEST_F(StartupPassTest, FailedStepsAreLoggedAndTheRestRuns) {
  const std::string root_path = lib_.make_dirs("lib/Work");
  const std::string lib_path = lib_.path("lib");
  int64_t track = 0, album_track = 0;
  lib_.write([&](sqlite3* db) {
    const int64_t root = insert_root(db, lib_path);
    // The root's own folder is also listed as excluded.
    const auto blob = encode_stored_path(lib_path);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO excluded_root(native_path,added_ms) VALUES(?1,1)", -1,
                       &stmt, nullptr);
    testing::bind_blob(stmt, 1, blob);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    run_sql(db, "INSERT INTO excluded_root(native_path,added_ms) VALUES(X'4100',1)");
    track = insert_file(db, root, "audio", "Work/01.mp3");
    // A local album (on another, unreachable root) whose track is misnumbered.
    const int64_t other = insert_root(db, lib_path + "-gone");
    run_sql(db, "INSERT INTO work(title,work_type) VALUES('Album','voice')");
    const int64_t work = query_int(db, "SELECT max(id) FROM work").value();
    const int64_t cover = insert_file(db, other, "image", "A/cover.jpg");
    album_track = insert_file(db, other, "audio", "A/01.mp3");
    run_sql(db, "UPDATE media_item SET work_id=" + std::to_string(work) +
                    ",role='cover' WHERE id=" + std::to_string(cover));
    run_sql(db, "UPDATE media_item SET work_id=" + std::to_string(work) +
                    ",role='track',track_number=5 WHERE id=" + std::to_string(album_track));
  });

  run_startup_catalog_pass(lib_.storage(), hooks(Err{storage::StorageError(storage::Closed{})},
                                                 Err{storage::StorageError(storage::Closed{})}));
  // Folder works and renumbering published; the failed probe and analysis
  // steps and the exclusion step did not. Each failure is in the log.
  EXPECT_EQ(publications_, 2);
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "start-up pass: kind probes failed: storage has shut down",
                      "start-up pass: analysis failed: storage has shut down"}));
  EXPECT_EQ(int_of("SELECT count(*) FROM excluded_root"), 1);
  EXPECT_NE(int_of("SELECT work_id FROM media_item WHERE id=" + std::to_string(track)),
            std::nullopt);
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + std::to_string(album_track)),
            1);

  // A second start: nothing changed, only the hooks' own changes publish.
  publications_ = 0;
  run_startup_catalog_pass(lib_.storage(),
                           hooks(ProbeDrainCounts{2, 1, 0}, AnalysisCounts{1, 0, 0, 0}));
  EXPECT_EQ(publications_, 2);
}

TEST_F(StartupPassTest, ThrowingHookCountsAsFailedStep) {
  // A local album (on a root that is not reachable, so the folder works
  // leave it alone) whose track is misnumbered: the last step has work to do.
  int64_t album_track = 0;
  lib_.write([&](sqlite3* db) {
    const int64_t root = insert_root(db, lib_.path("gone"));
    run_sql(db, "INSERT INTO work(title,work_type) VALUES('Album','voice')");
    const int64_t work = query_int(db, "SELECT max(id) FROM work").value();
    const int64_t cover = insert_file(db, root, "image", "A/cover.jpg");
    album_track = insert_file(db, root, "audio", "A/01.mp3");
    run_sql(db, "UPDATE media_item SET work_id=" + std::to_string(work) +
                    ",role='cover' WHERE id=" + std::to_string(cover));
    run_sql(db, "UPDATE media_item SET work_id=" + std::to_string(work) +
                    ",role='track',track_number=4 WHERE id=" + std::to_string(album_track));
  });

  // The first hook throws: its step is dropped unpublished and every later
  // step still runs.
  StartupPassHooks h;
  h.drain_probe_jobs = []() -> Result<ProbeDrainCounts, storage::StorageError> {
    throw std::runtime_error("boom");
  };
  h.analyze = [this]() -> Result<AnalysisCounts, storage::StorageError> {
    ++analyze_calls_;
    return AnalysisCounts{1, 0, 1, 0};
  };
  h.publish_library_progress = [this] { ++publications_; };
  h.log = [this](std::string_view line) { log_.emplace_back(line); };
  run_startup_catalog_pass(lib_.storage(), h);
  EXPECT_EQ(log_, std::vector<std::string>{"start-up pass: kind probes failed: boom"});
  EXPECT_EQ(analyze_calls_, 1);
  EXPECT_EQ(int_of("SELECT track_number FROM media_item WHERE id=" + std::to_string(album_track)),
            1);
  EXPECT_EQ(publications_, 2);  // the analysis and the renumbering

  // A throwing analysis is dropped the same way; the renumbering, now with
  // nothing to change, publishes nothing.
  publications_ = 0;
  h.drain_probe_jobs = [this]() -> Result<ProbeDrainCounts, storage::StorageError> {
    ++probe_calls_;
    return ProbeDrainCounts{1, 0, 0};
  };
  h.analyze = []() -> Result<AnalysisCounts, storage::StorageError> {
    throw std::runtime_error("boom");
  };
  run_startup_catalog_pass(lib_.storage(), h);
  EXPECT_EQ(probe_calls_, 1);
  EXPECT_EQ(publications_, 1);  // the probes only
}

}  // namespace
}  // namespace corvale::catalog
