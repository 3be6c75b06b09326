// Analysis runs on a real catalogue: the processor row, the one active run
// of a file and stage, and the clearing of a re-committed run.
#include <gtest/gtest.h>

#include <string>

#include "jobs/analysis/analysis_run.h"
#include "jobs/lease/job_catalogue.h"

namespace corvale::jobs {
namespace {

using testing::kDigest;
using testing::kOtherDigest;

// Each call returns a new value, so a test can change one field and leave the others as they were
// first stored. The missing artifact digest is stored as NULL.
records::ProcessorInfo processor() {
  return records::ProcessorInfo{.id = "whisper-small",
                                .engine = "whisper",
                                .model_name = "small",
                                .model_revision = "r1",
                                .artifact_sha256 = std::nullopt,
                                .license_spdx = "MIT",
                                .config_digest = kDigest,
                                .provider = "cpu",
                                .precision = "f16",
                                .manifest_json = "{\"a\":1}"};
}

// Every test starts with one media item and one file, and commits runs through the helpers below.
// SQL read back from the catalogue then shows what a commit left behind.
class AnalysisRunTest : public testing::JobCatalogue {
 protected:
  void SetUp() override {
    // The base class has to set up the catalogue before rows can be added to it.
    JobCatalogue::SetUp();
    media_ = add_media();
    file_ = add_file(media_, 3);
  }

  // Only the fields that the tests vary are filled: the file, its input revision and the config
  // digest. Together with the stage they tell one run from another.
  JobLease lease(int64_t revision = 3, const std::string& digest = kDigest) const {
    JobLease job;
    job.file_id = file_;
    job.input_revision = revision;
    job.config_digest = digest;
    return job;
  }

  Result<int64_t, storage::StorageError> commit(const JobLease& job, const std::string& stage,
                                                const records::ProcessorInfo& p,
                                                int64_t completed_ms = 1000,
                                                int64_t elapsed_ms = 10) {
    // The lambda captures its arguments by reference, which holds because wait() keeps this call
    // on the stack until the transaction is done.
    return storage::write_transaction(storage(),
                                      [&](sqlite3* db) {
                                        return commit_analysis_run(db, job, stage, p, completed_ms,
                                                                   elapsed_ms);
                                      })
        .wait();
  }

  int64_t commit_ok(const JobLease& job, const std::string& stage,
                    const records::ProcessorInfo& p = processor(), int64_t completed_ms = 1000,
                    int64_t elapsed_ms = 10) {
    auto r = commit(job, stage, p, completed_ms, elapsed_ms);
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    // After a failure the caller gets -1, so the test can go on and later comparisons fail too
    // instead of reading a missing value.
    return r.ok() ? *r : -1;
  }

  std::string active_runs() {
    auto r =
        storage::write_transaction(storage(), [](sqlite3* db) {
          // group_concat over no rows is NULL, which coalesce turns into an empty string. The
          // inner query sorts by id, so the text can be compared with ids joined in rising order.
          return storage::query_text(db,
                                     "SELECT coalesce(group_concat(id,','),'') FROM "
                                     "(SELECT id FROM analysis_run WHERE active=1 ORDER BY id)");
        }).wait();
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : "";
  }

  int64_t media_ = 0;
  int64_t file_ = 0;
};

TEST_F(AnalysisRunTest, RecommittingARunKeepsItsIdAndClearsItsEarlierRows) {
  const int64_t run = commit_ok(lease(), "asr/chunk-000001", processor(), 1000, 10);
  // These rows hang on the run and stand for the results of a first attempt. The second commit has
  // to remove both, or a repeated job would leave its old text beside the new.
  exec("INSERT INTO analysis_span(run_id,ordinal,kind,text) VALUES(" + std::to_string(run) +
       ",0,'speech','hello')");
  exec("INSERT INTO search_document(media_id,run_id,source_key,text) VALUES(" +
       std::to_string(media_) + "," + std::to_string(run) + ",'asr:1','hello')");

  // The lease and stage are the same and only the times differ, so this is the same run: its id
  // stays, and its times are overwritten.
  EXPECT_EQ(commit_ok(lease(), "asr/chunk-000001", processor(), 2000, 20), run);
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run"), 1);
  EXPECT_EQ(active_runs(), std::to_string(run));
  EXPECT_EQ(query("SELECT completed_ms FROM analysis_run"), 2000);
  EXPECT_EQ(query("SELECT elapsed_ms FROM analysis_run"), 20);
  EXPECT_EQ(query("SELECT count(*) FROM analysis_span"), 0);
  EXPECT_EQ(query("SELECT count(*) FROM search_document"), 0);
  // Committing the same processor twice reuses its row.
  EXPECT_EQ(query("SELECT count(*) FROM processor"), 1);
}

TEST_F(AnalysisRunTest, AReusedProcessorIdWithAnotherIdentityIsRefused) {
  commit_ok(lease(), "asr/chunk-000001");
  // The query finds the row only in its first form. The digest needs IS NULL, because in SQL a
  // comparison with = NULL is never true.
  const std::string stored =
      "SELECT count(*) FROM processor WHERE model_revision='r1' AND artifact_sha256 IS NULL AND "
      "manifest_json='{\"a\":1}'";
  struct Case {
    const char* what;
    void (*change)(records::ProcessorInfo&);
  };
  // Each case keeps the id and changes one other field. The manifest case adds a single blank,
  // which leaves the JSON value the same, so the manifest is compared as text.
  const Case cases[] = {
      {"model revision", [](records::ProcessorInfo& p) { p.model_revision = "r2"; }},
      {"manifest text", [](records::ProcessorInfo& p) { p.manifest_json = "{\"a\": 1}"; }},
      {"artifact digest now present",
       [](records::ProcessorInfo& p) { p.artifact_sha256 = std::string(64, 'c'); }},
  };
  for (const Case& c : cases) {
    records::ProcessorInfo p = processor();
    c.change(p);
    // The stage is a new one, so a run written in spite of the conflict would be an extra row and
    // show in the count at the end.
    auto r = commit(lease(), "asr/chunk-000002", p);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(storage::to_string(r.error()),
              "invalid storage configuration: processor identity conflict")
        << c.what;
    EXPECT_EQ(query(stored), 1) << c.what;
  }
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run"), 1);
}

TEST_F(AnalysisRunTest, TheNewestRunOfAStageIsTheOnlyActiveOne) {
  // Both commits are for the same file and stage, and only the input revision rises from 2 to 3.
  // The later one takes over as the active run.
  const int64_t old_revision = commit_ok(lease(2), "ocr");
  const int64_t new_revision = commit_ok(lease(3), "ocr");
  const int64_t other_stage = commit_ok(lease(3), "acoustic/chunk-000001");
  EXPECT_NE(old_revision, new_revision);
  // A run of another stage does not displace the ocr run, so two runs are active at once, one for
  // each stage.
  EXPECT_EQ(active_runs(), std::to_string(new_revision) + "," + std::to_string(other_stage));

  // Another config digest of the same file, revision and stage is a run of
  // its own and takes over.
  const int64_t other_digest = commit_ok(lease(3, kOtherDigest), "ocr");
  EXPECT_NE(other_digest, new_revision);
  // Runs that were displaced stay in the table and only lose their active mark: revision 2,
  // revision 3 and the other digest make three.
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run WHERE stage='ocr'"), 3);
  EXPECT_EQ(active_runs(), std::to_string(other_stage) + "," + std::to_string(other_digest));
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run WHERE config_digest='" + kOtherDigest + "'"),
            1);
}

TEST_F(AnalysisRunTest, AStoredRowThatBreaksAConstraintIsTheSqliteError) {
  // An input revision of 0 is passed through to the database, whose own constraint refuses it. The
  // caller sees that as the Sqlite error and not as a configuration error like the processor
  // conflict.
  auto r = commit(lease(0), "ocr", processor());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<storage::Sqlite>()) << storage::to_string(r.error());
  // The failed transaction leaves no run behind.
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run"), 0);
}

}  // namespace
}  // namespace corvale::jobs
