// The siglip enqueue on a real catalogue: which files get a job, the row it
// writes, the page of 64 and the keys that keep a file from being queued
// again.
#include "semantic_service/runner/enqueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/lease/claim.h"
#include "runner_catalogue.h"

namespace corvale::semantic_service::testing {
namespace {

class SiglipEnqueueTest : public RunnerCatalogue {
 protected:
  uint64_t enqueue(const std::string& digest) {
    auto r = storage::write_transaction(
                 storage(), [digest](sqlite3* db) { return enqueue_siglip_jobs(db, digest); },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : 0;
  }
  uint64_t enqueue() { return enqueue(digest_); }
};

TEST_F(SiglipEnqueueTest, PagesOfSixtyFourUntilEveryImageHasItsJob) {
  for (int i = 0; i < 200; ++i) add_file("image");
  std::vector<uint64_t> counts;
  for (int i = 0; i < 5; ++i) counts.push_back(enqueue());
  EXPECT_EQ(counts, (std::vector<uint64_t>{64, 64, 64, 8, 0}));
  EXPECT_EQ(query("SELECT count(DISTINCT file_id) FROM job"), 200);
}

TEST_F(SiglipEnqueueTest, OnlyPresentImagesAndVideos) {
  struct Case {
    const char* kind;
    const char* state;
    bool queued;
  };
  const Case cases[] = {
      {"image", "present", true},  {"video", "present", true},  {"audio", "present", false},
      {"image", "missing", false}, {"video", "unreadable", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + c.state);
    exec("DELETE FROM job");
    const int64_t file = add_file(c.kind, c.state);
    enqueue();
    EXPECT_EQ(query("SELECT count(*) FROM job WHERE file_id=" + std::to_string(file)),
              c.queued ? 1 : 0);
  }
}

TEST_F(SiglipEnqueueTest, RowCarriesKeyRevisionAndDigest) {
  const int64_t file = add_file("image", "present", 3);
  ASSERT_EQ(enqueue(), 1u);
  const std::string f = std::to_string(file);
  EXPECT_EQ(corvale::testing::writer_query_text(storage(), "SELECT idempotency_key FROM job"),
            "siglip:" + f + ":3:" + digest_);
  EXPECT_EQ(corvale::testing::writer_query_text(storage(), "SELECT payload_json FROM job"),
            "{\"config_digest\":\"" + digest_ + "\"}");
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE file_id=" + f +
                  " AND input_revision=3 AND stage='vision.siglip' AND state='queued' AND "
                  "priority=0 AND attempts=0 AND fencing_token=0 AND next_attempt_ms=0 AND "
                  "lease_owner IS NULL AND error_code IS NULL"),
            1);
}

// A new revision gets a second job; the claim only takes the current one.
TEST_F(SiglipEnqueueTest, NewRevisionGetsItsOwnJob) {
  auto_tag(true);
  const int64_t file = add_file("image");
  ASSERT_EQ(enqueue(), 1u);
  exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(file));
  ASSERT_EQ(enqueue(), 1u);
  ASSERT_EQ(siglip_jobs(), 2);
  auto claim = [&] {
    return jobs::claim_job_async(storage(), "siglip-1", digest_, "vision.siglip", "image",
                                 kStartMs, 300'000);
  };
  auto first = claim();
  ASSERT_TRUE(first.ok() && *first);
  EXPECT_EQ((*first)->input_revision, 2);
  auto second = claim();
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second) << "the job of revision 1 was claimed";
}

// A job that ended keeps its key: nothing new until the revision or the
// digest changes.
TEST_F(SiglipEnqueueTest, EndedJobKeepsItsKey) {
  const int64_t file = add_file("image");
  ASSERT_EQ(enqueue(), 1u);
  for (const char* state : {"failed", "blocked", "cancelled", "done"}) {
    SCOPED_TRACE(state);
    exec(std::string("UPDATE job SET state='") + state + "',attempts=3");
    EXPECT_EQ(enqueue(), 0u);
  }
  const std::string other = semantic::semantic_config_digest(pack_config("ffee"));
  EXPECT_EQ(enqueue(other), 1u);
  exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(file));
  EXPECT_EQ(enqueue(), 1u);
  EXPECT_EQ(siglip_jobs(), 3);
}

}  // namespace
}  // namespace corvale::semantic_service::testing
