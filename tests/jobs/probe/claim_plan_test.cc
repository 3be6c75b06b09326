// The claim statement of every job stage on a catalogue of 100,000 jobs, most
// of them finished: each plan reads the stage's waiting jobs only, never the
// finished ones, so a claim costs the same however many jobs have ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/lease/claim.h"
#include "jobs/lease/job_catalogue.h"
#include "jobs/probe/probe_queue.h"

namespace corvale::jobs::testing {
namespace {

class ClaimPlan : public JobCatalogue {
 protected:
  void SetUp() override {
    JobCatalogue::SetUp();
    // 10,000 files; ten jobs each over the stages below, nine in ten done,
    // failed or cancelled, the rest queued or running.
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10000) "
        "INSERT INTO media_item(id,kind,title,normalized_title,role,subtitle_wanted,created_ms,"
        "updated_ms) SELECT i,CASE i%2 WHEN 0 THEN 'audio' ELSE 'image' END,'t','t','track',1,0,0 "
        "FROM n;"
        "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
        "byte_size,mtime_ns) SELECT id,id," +
        std::to_string(root_) +
        ",CAST('m'||id AS BLOB),CAST('m'||id AS BLOB),'m',1,1 FROM media_item;"
        "WITH RECURSIVE k(s) AS (SELECT 0 UNION ALL SELECT s+1 FROM k WHERE s<9) "
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,lease_owner,"
        "lease_until_ms,payload_json) SELECT 'k'||f.id||':'||k.s,f.id,1,"
        "json_extract('[\"scan\",\"scan\",\"ocr\",\"audio\",\"generate\",\"vision.wd14\","
        "\"vision.siglip\",\"catalog.link\",\"scan\",\"audio\"]','$['||k.s||']'),"
        "CASE WHEN (f.id+k.s)%10=0 THEN 'queued' WHEN (f.id+k.s)%10=1 THEN 'running' "
        "WHEN (f.id+k.s)%10<7 THEN 'done' WHEN (f.id+k.s)%10<9 THEN 'failed' ELSE 'cancelled' END,"
        "CASE WHEN (f.id+k.s)%10=1 THEN 'other' END,CASE WHEN (f.id+k.s)%10=1 THEN 1 END,"
        "'{\"config_digest\":\"" +
        kDigest + "\"}' FROM file_entry f, k");
  }

  std::string plan(const std::string& sql) {
    return corvale::testing::writer_query_plan(storage(), sql);
  }
};

// The job table is read through an index bounded to the waiting jobs: the
// probe claim walks job_claim in id order and needs no sort; the other
// stages look up their queued and running jobs of one digest and rank only
// those. No table is scanned.
TEST_F(ClaimPlan, EveryStageReadsOnlyItsWaitingJobs) {
  ASSERT_EQ(query("SELECT count(*) FROM job"), 100000);
  ASSERT_EQ(query("SELECT count(*) FROM job WHERE state IN ('queued','running')"), 20000);
  struct Stage {
    std::string name;
    std::string sql;
    std::string job_step;
    bool sorts;
  };
  std::vector<Stage> stages = {{"scan", std::string(probe_claim_sql()),
                                "SEARCH j USING INDEX job_claim (stage=? AND id>?)\n", false}};
  for (const char* s : {"ocr", "audio", "generate", "vision.wd14", "vision.siglip", "catalog.link"})
    stages.push_back({s, claim_candidate_sql(s),
                      "SEARCH j USING INDEX job_stage_digest (stage=? AND state=? AND <expr>=?)\n",
                      true});
  for (const Stage& s : stages) {
    SCOPED_TRACE(s.name);
    const std::string p = plan(s.sql);
    EXPECT_EQ(p.rfind(s.job_step, 0), 0u) << p;
    EXPECT_EQ(p.find("SCAN "), std::string::npos) << p;
    EXPECT_EQ(p.find("TEMP B-TREE") != std::string::npos, s.sorts) << p;
  }

  // The claim still takes the oldest due probe job: the first scan job that
  // is queued, or running with its lease run out.
  const int64_t oldest =
      query("SELECT min(id) FROM job WHERE stage='scan' AND state IN ('queued','running')");
  auto job = claim_probe_job(storage(), std::nullopt, "probe:1:2", kNow);
  ASSERT_TRUE(job.ok()) << storage::to_string(job.error());
  ASSERT_TRUE(job->has_value());
  EXPECT_EQ((*job)->job_id, oldest);
}

// The kind probes of one root read that root's files through the root's
// index, never every file row; the form for every root reads them all once.
TEST_F(ClaimPlan, TheKindProbesOfOneRootReadOnlyThatRootsFiles) {
  const std::string one = plan(std::string(kind_probe_enqueue_sql(true)));
  EXPECT_NE(one.find("SEARCH f USING INDEX file_scan (root_id=?)"), std::string::npos) << one;
  EXPECT_EQ(one.find("SCAN f"), std::string::npos) << one;
  EXPECT_EQ(one.find("SCAN m"), std::string::npos) << one;
}

}  // namespace
}  // namespace corvale::jobs::testing
