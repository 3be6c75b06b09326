/*
 * Tests how a runner claims a job from the queue and what lease it gets. A claim first checks its
 * arguments and then, on the storage writer, picks the best job whose stage, digest, revision, due
 * time and scope fit, marks it running and returns a lease with a raised fencing token. The tests
 * fix the clock by passing the time in, which lets them stand exactly on due and expiry
 * boundaries. Since a claimed job stays leased at that fixed time, repeated claims walk through
 * the queue in order. Later tests cover unusable paths, the process-wide focus and many threads
 * claiming at once.
 */
#include "jobs/lease/claim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "job_catalogue.h"
#include "jobs/lease/job_path.h"
#include "jobs/lease/lease_upkeep.h"
#include "resources_budget/budget.h"

namespace corvale::jobs::testing {
namespace {

class ClaimTest : public JobCatalogue {
 protected:
  // The defaults suit the common audio case, so a test names just what it varies. A focus of 0
  // means that no medium is preferred.
  Result<std::optional<JobLease>, JobLeaseError> claim(
      std::string_view stage = "audio", std::string_view kind = "audio", int64_t now = kNow,
      const ClaimScope& scope = ClaimScope::Any{}, int64_t focus = 0,
      std::string_view owner = "runner-a", const std::string& digest = kDigest) {
    return claim_job_with_focus(storage(), scope, focus, owner, digest, stage, kind, now, kLeaseMs);
  }
  // The claimed job id, 0 for none; a failed claim fails the test.
  int64_t claimed_id(std::string_view stage = "audio", std::string_view kind = "audio",
                     int64_t now = kNow, const ClaimScope& scope = ClaimScope::Any{},
                     int64_t focus = 0) {
    auto r = claim(stage, kind, now, scope, focus);
    EXPECT_TRUE(r.ok()) << to_string(r.error());
    // An empty queue and a failed claim both give 0, but the failure has been recorded by the
    // check above.
    return r.ok() && *r ? (*r)->job_id : 0;
  }
};

// Each case breaks one argument (and, to show the order, every later one
// too); none of them reaches the writer, which has been shut down.
TEST_F(ClaimTest, ArgumentsAreCheckedInOrderBeforeTheWriter) {
  // The lengths sit on the edges: 63 is one short of a digest, 256 is the longest owner accepted
  // and 257 the first refused.
  const std::string digest63(63, 'a');
  const std::string owner256(256, 'o');
  const std::string owner257(257, 'o');
  struct Case {
    std::string stage, kind, digest, owner;
    int64_t now, lease;
    std::string text;  // empty: accepted
  };
  // The first row breaks every argument and gets the stage message, which shows that stage and
  // kind are checked first; the digest row shows the same for the next check. For the sum of time
  // and lease, INT64_MAX - 5 plus 10 overflows, while INT64_MAX - 10 plus 10 is exactly INT64_MAX
  // and passes. An upper-case digest is accepted as an argument.
  const Case cases[] = {
      {"scan", "image", digest63, "", -1, 0, "unsupported stage/kind"},
      {"translate", "audio", kDigest, "o", 0, 1, "unsupported stage/kind"},
      {"audio.chunk", "audio", kDigest, "o", 0, 1, "unsupported stage/kind"},
      {"audio", "video", kDigest, "o", 0, 1, "unsupported stage/kind"},
      {"AUDIO", "audio", kDigest, "o", 0, 1, "unsupported stage/kind"},
      {"audio", "audio", digest63, "", -1, 0, "expected a 64-character config digest"},
      {"audio", "audio", std::string(63, 'a') + "g", "o", 0, 1,
       "expected a 64-character config digest"},
      {"audio", "audio", kDigest, owner257, 0, 1, "invalid lease parameters"},
      {"audio", "audio", kDigest, "", 0, 1, "invalid lease parameters"},
      {"audio", "audio", kDigest, "o", 0, 0, "invalid lease parameters"},
      {"audio", "audio", kDigest, "o", -1, 1, "invalid lease parameters"},
      {"audio", "audio", kDigest, "o", INT64_MAX - 5, 10, "lease time overflow"},
      {"audio", "audio", std::string(64, 'F'), owner256, 0, 1, ""},
      {"generate", "video", kDigest, "o", 0, 1, ""},
      {"generate", "image", kDigest, "o", 0, 1, ""},
      {"ocr", "image", kDigest, "o", INT64_MAX - 10, 10, ""},
  };
  // With storage closed, the error tells how far a call came: a bad argument gives its own
  // message, and a call that passes the checks gives the shutdown message.
  storage::close_storage(storage());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage + "/" + c.kind + " owner " + std::to_string(c.owner.size()));
    auto r = claim_job_with_focus(storage(), ClaimScope::Any{}, 0, c.owner, c.digest, c.stage,
                                  c.kind, c.now, c.lease);
    ASSERT_FALSE(r.ok());
    if (c.text.empty()) {
      // Accepted arguments reach the writer, which is gone.
      EXPECT_EQ(to_string(r.error()), "job storage: storage has shut down");
    } else {
      EXPECT_EQ(r.error(), invalid_value(c.text));
      EXPECT_EQ(to_string(r.error()), "invalid analysis result: " + c.text);
    }
  }
}

TEST_F(ClaimTest, ClaimLeasesTheJobAndReportsItsFile) {
  const int64_t media = add_media();
  const int64_t file = add_file(media);
  const int64_t job = add_job(file, {.fencing_token = 4});
  // A claim must clear the error of the previous attempt, so the job starts with one.
  exec("UPDATE job SET error_code='worker_timeout' WHERE id=" + std::to_string(job));

  auto r = claim();
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  ASSERT_TRUE(*r);
  const JobLease& lease = **r;
  // The token goes from 4 to 5 and the attempts from 0 to 1, and the lease and the stored row must
  // agree on both and on the expiry.
  EXPECT_EQ(lease, (JobLease{job, file, 1, "audio", kDigest, dir_ / "library/m1.bin", 123, 456,
                             "runner-a", kNow + kLeaseMs, 5, 1}));
  EXPECT_EQ(row(job), (JobRow{"running", 1, 5, "runner-a", kNow + kLeaseMs, 0, std::nullopt}));
}

TEST_F(ClaimTest, DueTimeAndExpiryBoundaries) {
  // The job that is not due yet is added first, so its lower id would win if the due time were
  // ignored.
  const int64_t later = add_audio_job({}, {.next_attempt_ms = kNow + 1});
  const int64_t due = add_audio_job({}, {.next_attempt_ms = kNow});
  EXPECT_EQ(claimed_id(), due);
  EXPECT_EQ(claimed_id(), 0) << "a job due 1 ms from now is not claimable yet";
  EXPECT_EQ(claimed_id("audio", "audio", kNow + 1), later);
}

TEST_F(ClaimTest, ExpiredLeaseIsTakenOverAndTheOldHolderLosesIt) {
  const int64_t job = add_audio_job();
  // Both claims use the same owner name, so the owner cannot tell the old holder from the new one.
  // That is the work of the fencing token, which goes up by one on each claim.
  auto first = claim("audio", "audio", kNow);
  ASSERT_TRUE(first.ok() && *first);
  const JobLease old_lease = **first;

  EXPECT_EQ(claimed_id("audio", "audio", kNow + kLeaseMs - 1), 0) << "the lease is still live";
  // At exactly the expiry the job counts as abandoned; its own owner may take it too.
  auto second = claim("audio", "audio", kNow + kLeaseMs);
  ASSERT_TRUE(second.ok() && *second);
  EXPECT_EQ((*second)->job_id, job);
  EXPECT_EQ((*second)->attempts, old_lease.attempts + 1);
  EXPECT_EQ((*second)->fencing_token, old_lease.fencing_token + 1);

  JobLease stale = old_lease;
  // The heartbeat arrives after the takeover, and the old lease's token no longer matches the row.
  // Without that check, two holders could go on with one job.
  auto hb = heartbeat_job(storage(), stale, kNow + kLeaseMs, kLeaseMs);
  ASSERT_FALSE(hb.ok());
  EXPECT_EQ(to_string(hb.error()),
            "CAS mismatch: lease owner, fencing token, input revision or expiry changed");
}

// Every job added here fails exactly one condition, so a claim that returns one points to the
// condition that was dropped. A job must be made for the file's current revision, and the file
// must be present.
TEST_F(ClaimTest, StaleRevisionsMissingFilesAndOtherDigestsAreNeverClaimed) {
  const int64_t moved = add_media();
  add_job(add_file(moved, 2), {.revision = 1});
  add_job(add_file(add_media(), 1, "missing"));
  add_job(add_file(add_media(), 1, "unreadable"));
  add_audio_job({}, {.digest = kOtherDigest});
  add_audio_job({}, {.digest = std::string(64, 'A')});  // upper case is another digest
  for (const auto& state : {"done", "failed", "blocked", "cancelled", "paused"}) {
    add_audio_job({}, {.state = state});
  }
  EXPECT_EQ(claimed_id(), 0);

  // An upper-case digest passes the argument check but must match byte for byte.
  auto upper = claim("audio", "audio", kNow, ClaimScope::Any{}, 0, "o", std::string(64, 'A'));
  ASSERT_TRUE(upper.ok() && *upper);
  // The upper-case job has just been claimed, and the default digest still matches none of the
  // rest.
  EXPECT_EQ(claimed_id(), 0);
}

TEST_F(ClaimTest, MediaKindsAndStageConditions) {
  add_audio_job({.wanted = 0});
  add_audio_job({.kind = "image"});
  const int64_t video_audio = add_audio_job({.kind = "video"});
  // The wanted rule belongs to the audio stage and applies even with the scope Any; the scope test
  // further down claims an unwanted image for another stage.
  EXPECT_EQ(claimed_id(), video_audio) << "video media serve audio; unwanted media do not";
  EXPECT_EQ(claimed_id(), 0);

  // OCR takes only covers whose work lacks a confirmed code with a real title.
  const int64_t named = add_work("Real title", "RJ01234567");
  exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ01234567'," +
       std::to_string(named) + ",'path')");
  // A code confirmed by 'legacy' does not count as confirmed, so this work's cover still goes to
  // OCR, while the cover of the work confirmed by 'path' does not. The image with the role page is
  // left out whatever its work.
  const int64_t legacy = add_work("Other title", "RJ07654321");
  exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ07654321'," +
       std::to_string(legacy) + ",'legacy')");
  const JobSpec ocr{.stage = "ocr"};
  add_audio_job({.kind = "image", .work_id = named, .role = "cover"}, ocr);
  add_audio_job({.kind = "image", .role = "page"}, ocr);
  const int64_t cover = add_audio_job({.kind = "image", .work_id = legacy, .role = "cover"}, ocr);
  EXPECT_EQ(claimed_id("ocr", "image"), cover);
  EXPECT_EQ(claimed_id("ocr", "image"), 0);
}

// subtitles.paused closes the audio stage while it is true. vision.auto_tag works the other way
// round: the two vision stages stay closed until it is true, and an absent setting leaves them
// closed.
TEST_F(ClaimTest, StageGates) {
  const int64_t audio = add_audio_job();
  const int64_t wd14 = add_audio_job({.kind = "image"}, {.stage = "vision.wd14"});
  const int64_t siglip = add_audio_job({.kind = "video"}, {.stage = "vision.siglip"});
  const int64_t link = add_audio_job({.kind = "image"}, {.stage = "catalog.link"});

  set_setting("subtitles.paused", "true");
  EXPECT_EQ(claimed_id(), 0);
  EXPECT_EQ(claimed_id("vision.wd14", "image"), 0) << "vision.auto_tag is absent";
  set_setting("vision.auto_tag", "1");
  EXPECT_EQ(claimed_id("vision.siglip", "image"), 0) << "only JSON true opens the gate";
  EXPECT_EQ(claimed_id("catalog.link", "image"), link) << "other stages have no gate";

  set_setting("subtitles.paused", "false");
  set_setting("vision.auto_tag", "true");
  EXPECT_EQ(claimed_id(), audio);
  EXPECT_EQ(claimed_id("vision.wd14", "image"), wd14);
  // The job belongs to a video medium and is claimed with the kind image, so the kind argument
  // does not have to equal the kind of the medium.
  EXPECT_EQ(claimed_id("vision.siglip", "image"), siglip);
}

TEST_F(ClaimTest, Scopes) {
  const int64_t unwanted_image =
      add_audio_job({.kind = "image", .wanted = 0}, {.stage = "vision.wd14"});
  const int64_t focus_media = add_media({.kind = "image", .wanted = 0});
  const int64_t focus_job = add_job(add_file(focus_media), {.stage = "vision.wd14"});
  const int64_t wanted_image =
      add_audio_job({.kind = "image", .wanted = 1}, {.stage = "vision.wd14"});
  const int64_t idle_media = add_media();
  set_setting("vision.auto_tag", "true");

  // Jobs are waiting, but none belongs to this medium, so the scope must give nothing and not fall
  // back to others.
  EXPECT_EQ(claimed_id("vision.wd14", "image", kNow, ClaimScope::OnlyMedia{idle_media}), 0);
  // The focus medium is unwanted and is taken because of the focus alone. The next claim gets the
  // wanted image, and the one after finds nothing, although an unwanted image is still queued for
  // the scope Any.
  EXPECT_EQ(claimed_id("vision.wd14", "image", kNow, ClaimScope::FocusOrWanted{}, focus_media),
            focus_job);
  EXPECT_EQ(claimed_id("vision.wd14", "image", kNow, ClaimScope::FocusOrWanted{}, focus_media),
            wanted_image);
  EXPECT_EQ(claimed_id("vision.wd14", "image", kNow, ClaimScope::FocusOrWanted{}, focus_media), 0);
  EXPECT_EQ(claimed_id("vision.wd14", "image", kNow, ClaimScope::Any{}), unwanted_image);
}

// Claims one job after another and lists the media of the jobs in claim order.
class QueueOrderTest : public ClaimTest {
 protected:
  // The time does not move, so a claimed job stays leased and cannot come up again; the loop ends
  // when the queue is empty. A failed claim ends it too, with the media found so far.
  std::vector<int64_t> drain(int64_t focus) {
    std::vector<int64_t> media;
    while (true) {
      auto r = claim("audio", "audio", kNow, ClaimScope::Any{}, focus);
      EXPECT_TRUE(r.ok()) << to_string(r.error());
      if (!r.ok() || !*r) return media;
      media.push_back(
          query("SELECT f.media_id FROM job j JOIN file_entry f ON f.id=j.file_id "
                "WHERE j.id=" +
                std::to_string((*r)->job_id)));
    }
  }
};

TEST_F(QueueOrderTest, FocusTrackComesFirstThenTheRestOfItsWorkInOrder) {
  const int64_t work = add_work("Two discs");
  const int64_t other_work = add_work("Other");
  std::map<std::string, int64_t> m;
  // Inserted in a shuffled order so that ids do not give the answer.
  for (const auto& [name, disc, track] :
       std::vector<std::tuple<std::string, int64_t, int64_t>>{{"d2t1", 2, 1},
                                                              {"d1t2", 1, 2},
                                                              {"d1t5", 1, 5},
                                                              {"d1t1", 1, 1},
                                                              {"d2t2", 2, 2},
                                                              {"d1t3", 1, 3},
                                                              {"d1t4", 1, 4}}) {
    m[name] = add_media({.work_id = work, .disc = disc, .track = track});
    add_job(add_file(m[name]));
  }
  const int64_t elsewhere = add_media({.work_id = other_work, .disc = 1, .track = 1});
  // The high priority shows that the work of the focus track goes before priority: this job still
  // comes last.
  add_job(add_file(elsewhere), {.priority = 100});

  // From disc 1 track 3 the order runs on to the end of the work, tracks 4 and 5 and then disc 2,
  // and only then wraps round to tracks 1 and 2 of disc 1.
  EXPECT_EQ(drain(m["d1t3"]), (std::vector<int64_t>{m["d1t3"], m["d1t4"], m["d1t5"], m["d2t1"],
                                                    m["d2t2"], m["d1t1"], m["d1t2"], elsewhere}));
}

TEST_F(ClaimTest, WithoutFocusPriorityThenJobIdDecideWithinOneMedia) {
  // One file with three jobs (a retry key beside the first, say): the media
  // keys tie, so priority and then job id decide.
  const int64_t file = add_file(add_media());
  const int64_t first = add_job(file);
  // A higher number is more urgent, so this job passes one with a lower id.
  const int64_t urgent = add_job(file, {.priority = 5});
  const int64_t last = add_job(file);
  EXPECT_EQ(claimed_id(), urgent);
  EXPECT_EQ(claimed_id(), first);
  EXPECT_EQ(claimed_id(), last);
}

// A path that cannot be used is found while the job is being claimed. The claim reports the error
// and marks the job failed, so the next call goes on to the next job; otherwise the same job would
// block the head of the queue for good.
TEST_F(ClaimTest, BadPathAtTheHeadOfTheQueueFailsOnceAndTheQueueMovesOn) {
  // UTF-16 needs two bytes per unit, so a single byte cannot be decoded. The second path decodes
  // well but climbs out of its root with "..".
  const std::string odd("\x61", 1);
  const std::string escaping = scan::encode_path_blob("../outside.bin");
  const int64_t odd_job = add_job(add_file(add_media(), 1, "present", odd), {.priority = 9});
  const int64_t escaping_job =
      add_job(add_file(add_media(), 1, "present", escaping), {.priority = 8});
  const int64_t good = add_audio_job();

  auto first = claim();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(to_string(first.error()),
            "job storage: invalid storage configuration: invalid scan configuration: invalid "
            "UTF-16 path BLOB");
  // The failed state is stored although the call returns an error, so the write must not be rolled
  // back with it. The attempts stay at 0 while the token rises to 1.
  EXPECT_EQ(row(odd_job),
            (JobRow{"failed", 0, 1, std::nullopt, std::nullopt, kNow, "invalid_path"}));

  auto second = claim();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(to_string(second.error()),
            "job storage: invalid storage configuration: invalid scan configuration: " +
                std::string(kUnsafeRelativePath));
  EXPECT_EQ(row(escaping_job).state, "failed");

  EXPECT_EQ(claimed_id(), good);
}

TEST_F(ClaimTest, ProcessFocusIsReadByClaimJob) {
  const int64_t a = add_audio_job();
  const int64_t b_media = add_media();
  const int64_t b = add_job(add_file(b_media));
  // The focus is shared by the process. It goes back to 0 before the assertions, because a failed
  // ASSERT leaves the test at once and would hand the focus on to later tests.
  resources_budget::set_budget_focus(b_media);
  auto r = claim_job(storage(), ClaimScope::Any{}, "o", kDigest, "audio", "audio", kNow, 1);
  resources_budget::set_budget_focus(0);
  ASSERT_TRUE(r.ok() && *r);
  // Job b has the higher id, so it comes first only through the focus. With the focus cleared, the
  // next claim gets a.
  EXPECT_EQ((*r)->job_id, b);
  auto next = claim_job_async(storage(), "o", kDigest, "audio", "audio", kNow, 1);
  ASSERT_TRUE(next.ok() && *next);
  EXPECT_EQ((*next)->job_id, a);
}

TEST_F(ClaimTest, ConcurrentClaimsNeverShareAJob) {
  constexpr int kJobs = 200;
  constexpr int kThreads = 16;
  for (int i = 0; i < kJobs; ++i) add_audio_job();
  // The outer vector has its final size before the threads start and each thread appends to its
  // own entry, so no lock is needed. The main thread reads the lists after joining them all.
  std::vector<std::vector<JobLease>> got(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string owner = "runner-" + std::to_string(t);
      while (true) {
        auto r = claim_job_with_focus(storage(), ClaimScope::Any{}, 0, owner, kDigest, "audio",
                                      "audio", kNow, kLeaseMs);
        if (!r.ok()) {
          ++failures;
          return;
        }
        // An empty result ends the thread: no jobs are added meanwhile and no lease expires at the
        // fixed time.
        if (!*r) return;
        got[t].push_back(std::move(**r));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<int64_t> ids;
  size_t total = 0;
  for (const auto& list : got) {
    for (const auto& lease : list) {
      ids.insert(lease.job_id);
      EXPECT_EQ(lease.attempts, 1);
      // A second claim of a job would have raised its token to 2.
      EXPECT_EQ(lease.fencing_token, 1);
    }
    total += list.size();
  }
  // The two checks work together: 200 leases in total mean that no job was left over, and 200
  // distinct ids mean that no job was handed out twice.
  EXPECT_EQ(total, static_cast<size_t>(kJobs));
  EXPECT_EQ(ids.size(), static_cast<size_t>(kJobs));
}

}  // namespace
}  // namespace corvale::jobs::testing
