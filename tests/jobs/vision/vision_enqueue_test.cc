// The image-tagging enqueue: the setting gate, the live scan job rule, the
// key, priority and payload of a new job, and repeated calls.
#include <gtest/gtest.h>

#include <string>

#include "jobs/lease/job_catalogue.h"
#include "jobs/vision/vision_enqueue.h"

namespace corvale::jobs {
namespace {

using testing::JobSpec;
using testing::kDigest;
using testing::MediaSpec;

// Each test runs against the job catalogue inherited from the base class. Jobs are counted with
// SQL as well as through the return value of the enqueue, so a wrong count returned and a wrong
// row written both show up.
class VisionEnqueueTest : public testing::JobCatalogue {
 protected:
  // Waits for the write transaction, so the new rows can be queried once this returns. An error
  // fails the expectation and yields 0, which keeps a test that expects 0 from passing on a failed
  // transaction.
  uint64_t enqueue(int64_t limit = kVisionEnqueueLimit) {
    auto n = storage::write_transaction(
                 storage(), [limit](sqlite3* db) { return enqueue_vision_jobs(db, kDigest, limit); },
                 std::chrono::seconds(60))
                 .wait();
    EXPECT_TRUE(n.ok()) << storage::to_string(n.error());
    return n.ok() ? *n : 0;
  }

  // A file of a new media item of `kind` at revision 2 with a scan job in
  // `scan_state` at `scan_revision`; the file id.
  int64_t add_scanned(const std::string& kind, const std::string& scan_state = "done",
                      int64_t scan_revision = 2, int64_t priority = 0) {
    // The file stays at revision 2 whatever `scan_revision` is, so passing 1 leaves a scan job
    // that no longer matches its file.
    const int64_t file = add_file(add_media(MediaSpec{.kind = kind}), 2);
    add_job(file, JobSpec{.stage = "scan",
                          .state = scan_state,
                          .priority = priority,
                          .revision = scan_revision});
    return file;
  }

  int64_t vision_jobs() { return query("SELECT count(*) FROM job WHERE stage='vision.wd14'"); }
};

TEST_F(VisionEnqueueTest, NothingIsEnqueuedWhileAutoTaggingIsOff) {
  add_scanned("image");
  // This call runs before the test writes the setting, so an unset value must act like "false".
  EXPECT_EQ(enqueue(), 0u);
  set_setting("vision.auto_tag", "false");
  EXPECT_EQ(enqueue(), 0u);
  EXPECT_EQ(vision_jobs(), 0);
}

TEST_F(VisionEnqueueTest, OnlyFilesWithALiveScanJobAtTheirRevisionAreEnqueued) {
  set_setting("vision.auto_tag", "true");
  // Priority 3 differs from the default 0, so the priority comparison below would catch a job
  // written with a fixed priority.
  const int64_t image = add_scanned("image", "done", 2, 3);
  const int64_t video = add_scanned("video", "queued");
  add_scanned("audio");
  add_scanned("image", "done", 1);  // the scan job is of an older revision
  for (const char* state : {"paused", "cancelled", "failed", "blocked"}) add_scanned("image", state);
  add_file(add_media(MediaSpec{.kind = "image"}), 2);  // no scan job at all

  EXPECT_EQ(enqueue(), 2u);
  EXPECT_EQ(query("SELECT file_id FROM job WHERE stage='vision.wd14' ORDER BY id LIMIT 1"), image);
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE stage='vision.wd14' AND file_id=" +
                  std::to_string(video) + " AND idempotency_key='vision:wd14:" +
                  std::to_string(video) + ":2:" + kDigest + "'"),
            1);
  // Each file here has one scan job, so the join gives one row per vision job and 2 means both
  // meet every condition. The payload is compared as text: `config_digest` must come before
  // `parent_job_id`, which holds the scan job's id.
  EXPECT_EQ(query("SELECT count(*) FROM job v JOIN job s ON s.file_id=v.file_id AND "
                  "s.stage='scan' WHERE v.stage='vision.wd14' AND v.state='queued' AND "
                  "v.priority=s.priority AND v.input_revision=2 AND v.payload_json=json_object("
                  "'config_digest','" +
                  kDigest + "','parent_job_id',s.id)"),
            2);
  EXPECT_EQ(enqueue(), 0u);
  EXPECT_EQ(vision_jobs(), 2);
}

TEST_F(VisionEnqueueTest, APageOfExistingKeysDoesNotStallTheRest) {
  set_setting("vision.auto_tag", "true");
  for (int i = 0; i < 5; ++i) add_scanned("image");
  // Five files at two per call give 2, 2 and 1. If the limit were applied before files with an
  // existing key are left out, the second call would see the same two files again and return 0.
  EXPECT_EQ(enqueue(2), 2u);
  EXPECT_EQ(enqueue(2), 2u);
  EXPECT_EQ(enqueue(2), 1u);
  EXPECT_EQ(vision_jobs(), 5);
}

TEST(VisionEnqueueChecks, DigestAndLimit) {
  // A digest is 64 hex digits in either case and the limit runs from 1 to 256. The refused values
  // lie just outside: 63 digits, the letter g, 0 and 257.
  EXPECT_TRUE(check_vision_enqueue(kDigest, 256).ok());
  EXPECT_TRUE(check_vision_enqueue(std::string(64, 'F'), 1).ok());
  EXPECT_EQ(check_vision_enqueue(std::string(63, 'a'), 1).error().message, kBadVisionDigest);
  EXPECT_EQ(check_vision_enqueue(std::string(64, 'g'), 1).error().message, kBadVisionDigest);
  EXPECT_EQ(check_vision_enqueue(kDigest, 0).error().message, kBadVisionLimit);
  EXPECT_EQ(check_vision_enqueue(kDigest, 257).error().message, kBadVisionLimit);
}

}  // namespace
}  // namespace corvale::jobs
