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
  // One call over a window of `window` files after `cursor`, which moves on.
  uint64_t enqueue_window(SiglipEnqueueCursor& cursor, int64_t window) {
    const std::string digest = digest_;
    const SiglipEnqueueCursor at = cursor;
    auto r = storage::write_transaction(
                 storage(),
                 [digest, at, window](sqlite3* db) {
                   return enqueue_siglip_jobs(db, digest, at, window);
                 },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    if (!r.ok()) return 0;
    cursor = r->next;
    return r->inserted;
  }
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

// The window: each call looks at a bounded stretch of present files, so the
// steady state costs the same in any catalogue; repeated calls sweep the
// whole catalogue and start again, and a file changed behind the cursor is
// queued on the next sweep.
TEST_F(SiglipEnqueueTest, WindowsSweepTheCatalogueAndStartAgain) {
  std::vector<int64_t> files;
  for (int i = 0; i < 25; ++i) files.push_back(add_file(i % 5 == 4 ? "audio" : "image"));
  add_file("image", "missing");  // not counted in any window
  SiglipEnqueueCursor cursor;
  std::vector<uint64_t> counts;
  std::vector<int64_t> starts;
  for (int i = 0; i < 4; ++i) {
    starts.push_back(cursor.after_file_id);
    counts.push_back(enqueue_window(cursor, 10));
  }
  // Windows of ten present files: 8 images, 8, then 4 in the short last
  // window, which sends the cursor back to the start.
  EXPECT_EQ(counts, (std::vector<uint64_t>{8, 8, 4, 0}));
  EXPECT_EQ(starts, (std::vector<int64_t>{0, files[9], files[19], 0}));
  EXPECT_EQ(siglip_jobs(), 20);

  // A new revision of a file in the first window while the cursor stands
  // further on: queued once the sweep comes round again.
  ASSERT_EQ(cursor.after_file_id, files[9]);
  exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(files[0]));
  EXPECT_EQ(enqueue_window(cursor, 10), 0u);
  EXPECT_EQ(enqueue_window(cursor, 10), 0u);
  EXPECT_EQ(cursor.after_file_id, 0);
  EXPECT_EQ(enqueue_window(cursor, 10), 1u);
  EXPECT_EQ(siglip_jobs(), 21);
}

// A window with more than 64 candidates is looked at again until it has no
// more: the cursor stays while a call fills its 64 rows.
TEST_F(SiglipEnqueueTest, AFullPageKeepsTheWindow) {
  for (int i = 0; i < 150; ++i) add_file("image");
  SiglipEnqueueCursor cursor;
  std::vector<uint64_t> counts;
  for (int i = 0; i < 4; ++i) counts.push_back(enqueue_window(cursor, 100));
  EXPECT_EQ(counts, (std::vector<uint64_t>{64, 36, 50, 0}));
  EXPECT_EQ(siglip_jobs(), 150);
}

}  // namespace
}  // namespace corvale::semantic_service::testing
