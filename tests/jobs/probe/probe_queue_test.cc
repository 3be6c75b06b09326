/*
 * Exercises the two ways into the probe queue: adding kind probes for video files, and claiming
 * the next due job under a lease. Most tests set job and file rows directly in SQL to reach a
 * state, call the queue, and read the rows back. Time comes from the fixture's now(), so expiry
 * and retry limits can be tested to the millisecond.
 */
#include "jobs/probe/probe_queue.h"

#include <gtest/gtest.h>

#include "jobs/lease/claim.h"
#include "jobs/probe/probe_catalogue.h"

namespace corvale::jobs::testing {
namespace {

class ProbeQueueTest : public ProbeCatalogue {
 protected:
  // A storage error is recorded as a test failure and then returned as 0, so the calling test
  // continues to its own checks.
  uint64_t enqueue(std::optional<int64_t> root) {
    auto n = enqueue_kind_probes(storage(), root);
    EXPECT_TRUE(n.ok()) << storage::to_string(n.error());
    return n.ok() ? *n : 0;
  }
  int64_t kind_probes() {
    // The key suffix separates kind probes from the jobs that add_scan_job makes.
    return query("SELECT count(*) FROM job WHERE idempotency_key LIKE '%:kind'");
  }
};

// Of the five files only b.mp4 qualifies at first. The others are held back by an open scanner
// job, a container already known as mp4, the audio kind, and the missing state, in that order.
TEST_F(ProbeQueueTest, KindProbesFollowTheContainerAndWaitForTheScannersJob) {
  ProbeFile null_container = add_probe_file("a.mp4", "video");
  ProbeFile aac = add_probe_file("b.mp4", "video");
  ProbeFile mp4 = add_probe_file("c.mp4", "video");
  ProbeFile audio = add_probe_file("d.mp3", "audio");
  ProbeFile missing = add_probe_file("e.mkv", "video");
  exec("UPDATE file_entry SET container='aac' WHERE id=" + std::to_string(aac.file));
  exec("UPDATE file_entry SET container='mp4' WHERE id=" + std::to_string(mp4.file));
  exec("UPDATE file_entry SET state='missing' WHERE id=" + std::to_string(missing.file));
  (void)audio;
  const int64_t scanner = add_scan_job(null_container.file);

  EXPECT_EQ(enqueue(std::nullopt), 1u);  // only b.mp4: a.mp4's own job is still queued
  EXPECT_EQ(query("SELECT file_id FROM job WHERE idempotency_key LIKE '%:kind'"), aac.file);
  EXPECT_EQ(text("SELECT idempotency_key FROM job WHERE file_id=" + std::to_string(aac.file)),
            "scan:" + std::to_string(aac.file) + ":1:kind");

  // The lease ended long ago, yet a running job still counts as open, so a.mp4 has to wait until
  // the job is done.
  exec("UPDATE job SET state='running',lease_owner='other',lease_until_ms=1 WHERE id=" +
       std::to_string(scanner));
  EXPECT_EQ(enqueue(std::nullopt), 0u);
  exec("UPDATE job SET state='done' WHERE id=" + std::to_string(scanner));
  EXPECT_EQ(enqueue(std::nullopt), 1u);
  EXPECT_EQ(kind_probes(), 2);
  EXPECT_EQ(enqueue(std::nullopt), 0u);  // the waiting kind probes count as the revision's job
}

// A general call leaves a failed probe alone, so repeated passes do not retry an unreadable file
// without end. Naming the file's own root is what asks for the retry.
TEST_F(ProbeQueueTest, AFailedKindProbeIsQueuedAgainOnlyByACallNamingItsRoot) {
  ProbeFile video = add_probe_file("a.mp4", "video");
  ASSERT_EQ(enqueue(std::nullopt), 1u);
  const int64_t job = query("SELECT max(id) FROM job");
  // next_attempt_ms gets a value other than 0 so that the reset checked below is visible.
  exec("UPDATE job SET state='done',error_code='probe_unreadable',next_attempt_ms=99 WHERE id=" +
       std::to_string(job));

  EXPECT_EQ(enqueue(std::nullopt), 0u);
  EXPECT_EQ(row(job).state, "done");
  EXPECT_EQ(enqueue(root_ + 1), 0u);  // another root
  EXPECT_EQ(enqueue(root_), 1u);
  JobRow r = row(job);
  EXPECT_EQ(r.state, "queued");
  EXPECT_EQ(r.next_attempt_ms, 0);
  EXPECT_EQ(r.error_code, std::nullopt);
  // The retry reuses the old row, so the count stays at one and the idempotency key is not
  // duplicated.
  EXPECT_EQ(kind_probes(), 1);
  (void)video;
}

TEST_F(ProbeQueueTest, ClaimTakesTheOldestDueJobAndLeasesIt) {
  ProbeFile a = add_probe_file("dir/a.wav", "audio");
  ProbeFile b = add_probe_file("b.png", "image");
  const int64_t second = add_scan_job(b.file);
  const int64_t first = add_scan_job(a.file);
  // Age is judged by job id. If the two ids were 1 and 2, b's job moves from 1 to 101, and a's job
  // with id 2 must be claimed first although it was inserted later.
  exec("UPDATE job SET id=id+100 WHERE id=" + std::to_string(second));  // b's job is younger

  ProbeJob job = claim();
  EXPECT_EQ(job.job_id, first);
  EXPECT_EQ(job.path, library() + "/dir/a.wav");
  EXPECT_EQ(job.kind, "audio");
  EXPECT_EQ(job.media_id, a.media);
  EXPECT_EQ(job.file_id, a.file);
  EXPECT_EQ(job.input_revision, 1);
  EXPECT_EQ(job.byte_size, 3);
  EXPECT_EQ(job.fencing_token, 1);
  EXPECT_EQ(job.attempts, 1);
  EXPECT_EQ(job.lease_owner, kProbeOwner);
  // The claim writes the lease to the row as well as returning it: attempts and the fencing token
  // both go from 0 to 1, and the expiry is the claim time plus the lease length.
  EXPECT_EQ(row(first), (JobRow{"running", 1, 1, std::string(kProbeOwner), now() + kProbeLeaseMs, 0,
                                std::nullopt}));
  EXPECT_EQ(claim().job_id, second + 100);
  auto none = claim_probe_job(storage(), std::nullopt, kProbeOwner, now());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

// Both limits include the present moment: a retry time equal to now() is due, and a lease that
// ends at now() has expired.
TEST_F(ProbeQueueTest, DueAtExactlyNowAndExpiredLeasesAreClaimable) {
  ProbeFile queued = add_probe_file("a.wav", "audio");
  ProbeFile running = add_probe_file("b.wav", "audio");
  const int64_t q = add_scan_job(queued.file);
  const int64_t r = add_scan_job(running.file, "running", 0, now());
  exec("UPDATE job SET next_attempt_ms=" + std::to_string(now()) +
       ",error_code='x' WHERE id=" + std::to_string(q));
  exec("UPDATE job SET fencing_token=4 WHERE id=" + std::to_string(r));
  EXPECT_EQ(claim().job_id, q);
  // Claiming clears the error code left by the earlier attempt.
  EXPECT_EQ(row(q).error_code, std::nullopt);
  ProbeJob taken = claim();
  EXPECT_EQ(taken.job_id, r);
  // Taking over an expired lease raises the token from 4 to 5, which makes a late commit by the
  // former holder recognisable as stale.
  EXPECT_EQ(taken.fencing_token, 5);
}

TEST_F(ProbeQueueTest, NeverClaimsAnOldRevisionAFileNotPresentOrAFutureJob) {
  ProbeFile old_revision = add_probe_file("a.wav", "audio");
  ProbeFile gone = add_probe_file("b.wav", "audio");
  ProbeFile later = add_probe_file("c.wav", "audio");
  ProbeFile live = add_probe_file("d.wav", "audio");
  add_scan_job(old_revision.file);
  // The job was made for revision 1, so moving the file to revision 2 leaves it outdated.
  exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(old_revision.file));
  add_scan_job(gone.file);
  exec("UPDATE file_entry SET state='missing' WHERE id=" + std::to_string(gone.file));
  const int64_t future = add_scan_job(later.file);
  exec("UPDATE job SET next_attempt_ms=" + std::to_string(now() + 1) +
       " WHERE id=" + std::to_string(future));
  // One millisecond of lease is left, so the job still belongs to its holder. The row inserted
  // next is unclaimed but has another stage, which this queue ignores.
  add_scan_job(live.file, "running", 0, now() + 1);
  exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage) VALUES('other'," +
       std::to_string(live.file) + ",1,'audio')");

  auto none = claim_probe_job(storage(), std::nullopt, kProbeOwner, now());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // A root that holds nothing gives nothing either.
  add_scan_job(add_probe_file("e.wav", "audio").file);
  // The job of e.wav is due, so the empty answer can come only from the root filter.
  auto other_root = claim_probe_job(storage(), root_ + 1, kProbeOwner, now());
  ASSERT_TRUE(other_root.ok());
  EXPECT_FALSE(other_root->has_value());
}

TEST_F(ProbeQueueTest, AnUndecodablePathFailsItsJobAndTheNextClaimMovesOn) {
  ProbeFile bad = add_probe_file("a.wav", "audio");
  ProbeFile good = add_probe_file("b.wav", "audio");
  // Three bytes cannot be UTF-16, whose code units take two bytes each.
  exec("UPDATE file_entry SET relative_path=X'616263' WHERE id=" + std::to_string(bad.file));
  const int64_t bad_job = add_scan_job(bad.file);
  const int64_t good_job = add_scan_job(good.file);

  auto refused = claim_probe_job(storage(), std::nullopt, kProbeOwner, now());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(storage::to_string(refused.error()),
            "invalid storage configuration: invalid scan configuration: invalid UTF-16 path BLOB");
  // The claim reports an error, but the failed state must be committed all the same. If it were
  // rolled back, this job would stay the oldest due one and block those behind it.
  JobRow r = row(bad_job);
  EXPECT_EQ(r.state, "failed");
  EXPECT_EQ(r.error_code, std::string(kInvalidPathErrorCode));
  EXPECT_EQ(claim().job_id, good_job);
}

}  // namespace
}  // namespace corvale::jobs::testing
