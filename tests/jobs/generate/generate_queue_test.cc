/*
 * Exercises the life of generate jobs in the queue against a real catalogue: insertion, requeue,
 * the sweep of stale revisions, the two cancels, and the phash-only run with its progress count.
 * An enqueue sends old jobs back if asked, cancels open jobs whose file has moved to another
 * revision, and inserts jobs for files that still need one, all in one write transaction. The job
 * key of file, revision and digest is what keeps repeated calls from adding duplicates. Tests set
 * up rows through the fixture, run one operation and compare the rows as text. The wake test at
 * the end uses an object shared by the whole process.
 */
#include "jobs/generate/generate_queue.h"

#include <gtest/gtest.h>

#include <chrono>

#include "generate_fixture.h"

namespace corvale::jobs::testing {
namespace {

// What the enqueue command asks for: both hashes, no cover, no sprites.
constexpr GenerateOptions kHashes{false, false, true, true, false, false};

GenerateOptions with(GenerateOptions o, bool overwrite, bool retry) {
  o.overwrite = overwrite;
  o.retry = retry;
  return o;
}

std::string id(int64_t v) { return std::to_string(v); }

class GenerateQueueTest : public GenerateCatalogue {
 protected:
  // The two flags travel both inside the options and as separate arguments, taken from the same
  // object so that they cannot disagree. Absent ids mean the whole catalogue. The result counts
  // inserted jobs only; requeued ones are not in it. The lambda may capture by reference because
  // wait() returns before the locals go away.
  uint64_t enqueue(const GenerateOptions& o = kHashes,
                   const std::optional<std::string>& ids = std::nullopt) {
    auto r = storage::write_transaction(storage(), [&](sqlite3* db) {
               return write_generate_enqueue(db, ids, o, o.overwrite, o.retry);
             }).wait();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : 0;
  }
  // "state code attempts token priority" of a job.
  std::string job(int64_t job_id) {
    // A NULL error code shows as "-", since joining NULL with || would make the whole text NULL. A
    // fresh job reads "queued - 0 0 10", and an id with no job gives "".
    return texts(
        "SELECT state||' '||coalesce(error_code,'-')||' '||attempts||' '||fencing_token||' '||"
        "priority AS v FROM job WHERE id=" +
        id(job_id));
  }
  // "file:revision" of the jobs after `after`, by file.
  std::string new_jobs(int64_t after) {
    // Relies on ids that grow with each insert, so that a larger id means a later job.
    return texts("SELECT file_id||':'||input_revision AS v FROM job WHERE id>" + id(after) +
                 " ORDER BY file_id");
  }
  SimilarProgress progress() {
    // The digest is made on the test's thread, as the program makes it
    // before it reads.
    const std::string digest = generate_config_digest(kPhashOnlyOptions);
    auto r = storage::read_leased(storage(), kSimilarProgressLabel, [&](sqlite3* db) {
      return read_run_progress(db, digest);
    });
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    // No real count is negative, so a failed read cannot pass for an expected progress.
    return r.ok() ? *r : SimilarProgress{-1, -1};
  }
  SimilarEnqueueCounts prepare() {
    const std::string digest = generate_config_digest(kPhashOnlyOptions);
    auto r = storage::write_transaction(storage(), [&](sqlite3* db) {
               return write_similar_enqueue(db, digest);
             }).wait();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : SimilarEnqueueCounts{};
  }
};

TEST_F(GenerateQueueTest, TheInsertWritesOneKeyedJobPerPresentPrimaryVideoOrImage) {
  const int64_t video = add_file_of("video");
  const int64_t image = add_file_of("image", 4);
  add_file_of("audio");
  add_file(add_media(MediaSpec{.kind = "video"}), 1, "missing");
  add_secondary_file(media_of(video));

  // Of the five files only two qualify: the audio medium, the missing file and the secondary file
  // get no job.
  EXPECT_EQ(enqueue(), 2u);
  const std::string digest = generate_config_digest(kHashes);
  EXPECT_EQ(texts("SELECT idempotency_key||' '||file_id||' '||input_revision||' '||stage||' '||"
                  "priority||' '||state||' '||attempts||' '||next_attempt_ms||' '||payload_json "
                  "AS v FROM job ORDER BY id"),
            "generate:" + id(video) + ":1:" + digest + " " + id(video) +
                " 1 generate 10 queued 0 0 " + payload_of(kHashes) + ",generate:" + id(image) +
                ":4:" + digest + " " + id(image) + " 4 generate 10 queued 0 0 " +
                payload_of(kHashes));

  // The same keys again, and options that differ only in retry share them.
  EXPECT_EQ(enqueue(), 0u);
  // retry is not part of the digest, so this request builds the same keys and finds them taken.
  EXPECT_EQ(enqueue(with(kHashes, false, true)), 0u);
  EXPECT_EQ(job_count(), 2);
}

TEST_F(GenerateQueueTest, AChangedRevisionCancelsItsOpenJobsAndGetsANewOne) {
  const int64_t queued_file = add_file_of("video");
  const int64_t running_file = add_file_of("image");
  const int64_t done_file = add_file_of("video");
  const int64_t current_file = add_file_of("video");
  EXPECT_EQ(enqueue(), 4u);
  const int64_t queued = query("SELECT id FROM job WHERE file_id=" + id(queued_file));
  const int64_t running = query("SELECT id FROM job WHERE file_id=" + id(running_file));
  const int64_t done = query("SELECT id FROM job WHERE file_id=" + id(done_file));
  const int64_t current = query("SELECT id FROM job WHERE file_id=" + id(current_file));
  // The sweep has to cancel running jobs as well as queued ones, so one job is put under a lease
  // here.
  exec("UPDATE job SET state='running',lease_owner='generate:1',lease_until_ms=" + id(kNow) +
       " WHERE id=" + id(running));
  exec("UPDATE job SET state='done' WHERE id=" + id(done));
  for (const int64_t f : {queued_file, running_file, done_file}) set_revision(f, 2);

  // Three files moved to revision 2 and get new keys. The fourth is still at revision 1, where its
  // queued job holds the key.
  EXPECT_EQ(enqueue(), 3u);
  EXPECT_EQ(row(queued).error_code, "stale_revision");
  // The cancel clears the lease owner and expiry but leaves the attempts and the fencing token as
  // they were. The finished job below is history and keeps its state despite its old revision.
  EXPECT_EQ(row(running),
            (JobRow{"cancelled", 0, 0, std::nullopt, std::nullopt, 0, "stale_revision"}));
  EXPECT_EQ(job(done), "done - 0 0 10");
  EXPECT_EQ(job(current), "queued - 0 0 10");
  EXPECT_EQ(new_jobs(current),
            id(queued_file) + ":2," + id(running_file) + ":2," + id(done_file) + ":2");
  // A requeue sends the old revision's job back, and the sweep of the same
  // transaction cancels it again.
  EXPECT_EQ(enqueue(with(kHashes, true, true)), 0u);
  EXPECT_EQ(job(queued), "cancelled stale_revision 0 1 10");
}

// A done job at the file's current revision covers a request unless it states false for a flag
// that is requested. A missing flag or missing options count as covered. The sprites flag matters
// for videos alone.
TEST_F(GenerateQueueTest, TheSkipRuleLooksAtTheRequestedFlagsOfDoneJobs) {
  struct Case {
    const char* name;
    std::string kind;
    std::string done_payload;  // of a done job at the file's revision; none when empty
    GenerateOptions request;
    bool inserted;
  };
  GenerateOptions sprites_too = kHashes;
  sprites_too.sprites = true;
  // Payloads without a config_digest get a counter key, so there a refused insert comes from the
  // skip rule and not from a key already in use. The same holds for the image row, where the
  // sprites flag gives the request another digest than the done job has.
  const Case cases[] = {
      {"no done job", "video", "", kHashes, true},
      {"a done job of both hashes", "video", payload_of(kHashes), kHashes, false},
      {"a done job lacking its keys", "video", R"({"options":{}})", kHashes, false},
      {"a done job without options", "video", R"({"config_digest":"x"})", kHashes, false},
      {"phash false does not cover phash", "video",
       R"({"options":{"phash":false,"oshash":true}})", kHashes, true},
      {"oshash false does not cover oshash", "image",
       R"({"options":{"phash":true,"oshash":false}})", kHashes, true},
      {"sprites false does not cover a video's sprites", "video",
       payload_of(kHashes), sprites_too, true},
      {"an image's sprites flag is not looked at", "image", payload_of(kHashes), sprites_too,
       false},
      {"overwrite takes a covered file", "video", R"({"options":{}})",
       with(kHashes, true, false), true},
  };
  for (const auto& c : cases) {
    const int64_t file = add_file_of(c.kind);
    if (!c.done_payload.empty()) {
      add_generate_job(file, {.state = "done", .payload = c.done_payload});
    }
    const int64_t before = job_count();
    // Naming just this case's medium keeps the files of earlier cases out of the count.
    const std::string ids = "[" + id(media_of(file)) + "]";
    auto r = storage::write_transaction(storage(), [&](sqlite3* db) {
               return insert_generate_jobs(db, c.request, ids, false);
             }).wait();
    ASSERT_TRUE(r.ok()) << storage::to_string(r.error());
    EXPECT_EQ(*r, c.inserted ? 1u : 0u) << c.name;
    // The rows are counted too, so that a wrong return value cannot hide a missing or extra
    // insert.
    EXPECT_EQ(job_count() - before, c.inserted ? 1 : 0) << c.name;
  }
  // A done job of an older revision covers nothing.
  const int64_t file = add_file_of("video", 2);
  // The file is at revision 2 and the done job at 1, so neither the skip rule nor the key stands
  // in the way of a new job.
  add_generate_job(file, {.state = "done", .payload = payload_of(kHashes), .revision = 1});
  EXPECT_EQ(enqueue(kHashes, "[" + id(media_of(file)) + "]"), 1u);
}

TEST_F(GenerateQueueTest, MediaIdsNarrowTheInsertAndTheRequeueButNotTheStaleSweep) {
  const int64_t a = add_file_of("video");
  const int64_t b = add_file_of("image");
  const int64_t failed = add_generate_job(
      a, {.state = "failed", .payload = payload_of(kHashes), .error_code = "broken"});
  const int64_t stale_file = add_file_of("video");
  const int64_t stale = add_generate_job(stale_file, {.payload = payload_of(kHashes)});
  set_revision(stale_file, 2);

  // An empty list selects no medium, unlike an absent one, which selects them all. The failed job
  // therefore stays although retry is set, while the stale job of a medium outside the list is
  // still cancelled.
  EXPECT_EQ(enqueue(with(kHashes, false, true), "[]"), 0u);
  EXPECT_EQ(job(failed), "failed broken 0 0 10");
  EXPECT_EQ(row(stale).error_code, "stale_revision");

  EXPECT_EQ(enqueue(with(kHashes, false, true), "[" + id(media_of(b)) + "]"), 1u);
  EXPECT_EQ(job(failed), "failed broken 0 0 10");
  // The failed job holds the key of this file, so nothing is inserted and the count is 0. The
  // requeue put that same job back instead, with its error cleared and its token raised to 1.
  EXPECT_EQ(enqueue(with(kHashes, false, true), "[" + id(media_of(a)) + "]"), 0u);
  EXPECT_EQ(job(failed), "queued - 0 1 10");
}

// A job is light when its options state sprites as false; a flag that is true or absent keeps it
// out of the requeue. retry takes failed and cancelled light jobs, overwrite takes done ones as
// well, and blocked jobs stay where they are.
TEST_F(GenerateQueueTest, RequeueTakesLightJobsByStateSet) {
  const std::string light = payload_of(kHashes);
  GenerateOptions full_options = kHashes;
  full_options.sprites = true;
  struct Job {
    std::string state;
    std::string payload;
    int64_t priority;
  };
  const Job jobs[] = {
      {"done", light, 3},                                    // 0
      {"failed", light, 20},                                 // 1
      {"cancelled", light, 10},                              // 2
      {"blocked", light, 10},                                // 3: never
      {"failed", payload_of(full_options), 10},              // 4: sprites true
      {"failed", R"({"options":{"phash":true}})", 10},       // 5: sprites absent
      {"cancelled", R"({"config_digest":"x"})", 10},         // 6: no options
  };
  std::vector<int64_t> ids;
  for (const auto& j : jobs) {
    // Nonzero attempts, a token of 5 and an error code make a requeue visible, because it resets
    // the first, raises the second and clears the third.
    ids.push_back(add_generate_job(add_file_of("video"), {.state = j.state,
                                                          .payload = j.payload,
                                                          .priority = j.priority,
                                                          .attempts = 2,
                                                          .fencing_token = 5,
                                                          .error_code = "e"}));
  }
  // Its payload is light and its state fits, so only the kind of its medium can keep it from going
  // back.
  const int64_t audio = add_generate_job(add_file_of("audio"), {.state = "failed", .payload = light});
  auto all = [&] {
    std::string out;
    for (const int64_t i : ids) out += job(i) + ";";
    return out + job(audio);
  };
  const std::string untouched = all();

  // Neither flag: nothing goes back (the insert still adds the files' new
  // keys).
  enqueue(kHashes);
  EXPECT_EQ(all(), untouched);

  enqueue(with(kHashes, false, true));
  // Jobs 1 and 2 return with attempts 2 to 0 and token 5 to 6, and their priorities of 20 and 10
  // stand. The done job is not taken, because retry alone does not cover that state.
  EXPECT_EQ(all(),
            "done e 2 5 3;queued - 0 6 20;queued - 0 6 10;blocked e 2 5 10;failed e 2 5 10;"
            "failed e 2 5 10;cancelled e 2 5 10;failed - 0 0 10");

  // overwrite: done ones too, counted nowhere; the priority rises to 10.
  const int64_t before = job_count();
  const uint64_t inserted = enqueue(with(kHashes, true, false));
  // The requeue lifts a priority below 10 and leaves a higher one: 3 becomes 10 here, while the 20
  // above was kept.
  EXPECT_EQ(job(ids[0]), "queued - 0 6 10");
  EXPECT_EQ(static_cast<int64_t>(inserted), job_count() - before);
}

// Takes queued jobs of the generate stage whether or not they are due yet, and keeps the error
// code of an earlier attempt. A job under a lease and a queued job of another stage stay as they
// are.
TEST_F(GenerateQueueTest, CancellingQueuedJobsKeepsErrorCodesAndRunningJobs) {
  const int64_t waiting =
      add_generate_job(add_file_of("video"), {.next_attempt_ms = kNow, .error_code = "busy"});
  const int64_t fresh = add_generate_job(add_file_of("image"));
  const int64_t running = add_generate_job(
      add_file_of("video"), {.state = "running", .owner = "generate:1", .lease_until_ms = kNow});
  const int64_t other_stage = add_job(add_file(add_media()));

  const auto cancel = [&] {
    return storage::write_transaction(storage(), [](sqlite3* db) {
             return write_queued_generate_cancel(db);
           }).wait();
  };
  auto first = cancel();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 2u);
  auto second = cancel();
  ASSERT_TRUE(second.ok());
  // The first call left no queued generate job, so a repeat finds nothing to cancel.
  EXPECT_EQ(*second, 0u);
  EXPECT_EQ(job(waiting), "cancelled busy 0 0 10");
  EXPECT_EQ(job(fresh), "cancelled - 0 0 10");
  EXPECT_EQ(row(running).state, "running");
  EXPECT_EQ(row(running).lease_owner, "generate:1");
  EXPECT_EQ(row(other_stage).state, "queued");
}

// A queued or running job survives only if its options state sprites as the JSON value false.
// True, absent, missing options and a string such as "no" all lead to a cancel. Jobs in a finished
// state, like the failed one here, are not touched.
TEST_F(GenerateQueueTest, TheStoryboardCancelTakesEveryJobNotStatedLight) {
  struct Case {
    std::string payload;
    std::string state;
    bool cancelled;
  };
  const Case cases[] = {
      {R"({"options":{"sprites":false}})", "queued", false},
      {R"({"options":{"sprites":false}})", "running", false},
      {R"({"options":{"sprites":true}})", "queued", true},
      {R"({"options":{"sprites":true}})", "running", true},
      {R"({"options":{"phash":true}})", "queued", true},
      {R"({"config_digest":"x"})", "running", true},
      {R"({"options":{"sprites":"no"}})", "queued", true},
      {R"({"options":{"sprites":true}})", "failed", false},
  };
  std::vector<int64_t> ids;
  for (const auto& c : cases) {
    // Even the queued and failed jobs get an owner, so that the check below can tell a cleared
    // lease from one left alone.
    ids.push_back(add_generate_job(add_file_of("video"), {.state = c.state,
                                                          .payload = c.payload,
                                                          .attempts = 1,
                                                          .fencing_token = 4,
                                                          .owner = "generate:9",
                                                          .lease_until_ms = kNow}));
  }
  auto r = cancel_storyboard_jobs(storage());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 5u);
  for (size_t i = 0; i < ids.size(); ++i) {
    const JobRow got = row(ids[i]);
    if (cases[i].cancelled) {
      // Attempts 1 and token 4 survive the cancel; the owner and expiry are cleared and the reason
      // is recorded.
      EXPECT_EQ(got, (JobRow{"cancelled", 1, 4, std::nullopt, std::nullopt, 0, "storyboards_off"}))
          << cases[i].payload;
    } else {
      EXPECT_EQ(got.state, cases[i].state) << cases[i].payload;
      EXPECT_EQ(got.lease_owner, "generate:9") << cases[i].payload;
    }
  }
}

// The run works for one digest. It revives cancelled jobs with that digest at the current
// revision, cancels stale ones, and inserts jobs for video and image files that have neither such
// a job nor a phash fingerprint. Progress then counts the jobs with that digest at their file's
// current revision.
TEST_F(GenerateQueueTest, ThePhashOnlyRunRevivesCancelledJobsAndSkipsHashedFiles) {
  EXPECT_EQ(progress(), (SimilarProgress{0, 0}));

  const int64_t cancelled_file = add_file_of("video");
  const int64_t cancelled =
      add_generate_job(cancelled_file, {.state = "cancelled", .attempts = 2, .error_code = "x"});
  const int64_t failed = add_generate_job(add_file_of("image"), {.state = "failed", .attempts = 3});
  const int64_t other_digest_file = add_file_of("video");
  const int64_t other_digest =
      add_generate_job(other_digest_file, {.state = "cancelled", .payload = payload_of(kHashes)});
  const int64_t stale_file = add_file_of("video");
  const int64_t stale = add_generate_job(stale_file);
  set_revision(stale_file, 2);
  const int64_t hashed = add_file_of("image");
  add_fingerprint(hashed, 1, "phash-image-v1");
  const int64_t hashed_video = add_file_of("video");
  add_fingerprint(hashed_video, 1, "phash-video-v1");
  const int64_t oshashed = add_file_of("video");
  add_fingerprint(oshashed, 1, "oshash-v1");
  add_file_of("audio");
  // No job has been deleted, so the count of 4 equals the highest id and separates the old jobs
  // from the new.
  const int64_t last = job_count();

  // The other-digest file gets its phash job; so do the stale file's new
  // revision and the file with only an oshash. The failed job's key exists.
  EXPECT_EQ(prepare(), (SimilarEnqueueCounts{1, 3}));
  // Reviving resets the attempts from 2 to 0 and clears the error, but leaves the fencing token at
  // 0, unlike the requeue of an enqueue call.
  EXPECT_EQ(job(cancelled), "queued - 0 0 10");
  EXPECT_EQ(job(failed), "failed - 3 0 10");
  EXPECT_EQ(job(other_digest), "cancelled - 0 0 10");
  EXPECT_EQ(job(stale), "cancelled stale_revision 0 0 10");
  EXPECT_EQ(texts("SELECT file_id AS v FROM job WHERE id>" + id(last) + " ORDER BY file_id"),
            id(other_digest_file) + "," + id(stale_file) + "," + id(oshashed));

  // A stale job is not revived; a second preparation changes nothing.
  EXPECT_EQ(prepare(), (SimilarEnqueueCounts{0, 0}));

  // total: the revived, the failed and the three new; done: the failed.
  EXPECT_EQ(progress(), (SimilarProgress{1, 5}));
  // Paused and running jobs are still open: they count in the total and not as done.
  exec("UPDATE job SET state='paused' WHERE id=" + id(cancelled));
  EXPECT_EQ(progress(), (SimilarProgress{1, 5}));
  exec("UPDATE job SET state='running',lease_owner='generate:1',lease_until_ms=1 WHERE id=" +
       id(cancelled));
  EXPECT_EQ(progress(), (SimilarProgress{1, 5}));
  // Blocked and cancelled jobs count as done beside the failed one, so a run can reach its total
  // even when some jobs did not succeed.
  for (const char* finished : {"done", "blocked", "cancelled"}) {
    exec("UPDATE job SET state='" + std::string(finished) + "' WHERE id=" + id(cancelled));
    EXPECT_EQ(progress(), (SimilarProgress{2, 5})) << finished;
  }
  // A file that moved on drops its jobs out of the count at once.
  set_revision(cancelled_file, 5);
  // The file is at revision 5 and its job at 1, so the job leaves both numbers: 2 of 5 becomes 1
  // of 4.
  EXPECT_EQ(progress(), (SimilarProgress{1, 4}));
  EXPECT_EQ(write_similar_progress({1, 4}), R"({"done":1,"total":4})");
}

TEST(GenerateWakeTest, OneStoredPermitServesTheNextWait) {
  auto& wake = generate_wake();
  // The wake object is shared by the process, so a permit left behind by another test would make
  // this first wait succeed.
  EXPECT_FALSE(wake.wait_for(std::chrono::milliseconds(0)));
  wake.notify();
  wake.notify();
  wake.notify();
  // Three notifications leave one permit, not three. The first wait consumes it and the second
  // finds none.
  EXPECT_TRUE(wake.wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(wake.wait_for(std::chrono::milliseconds(0)));
  EXPECT_EQ(&wake, &generate_wake());
}

}  // namespace
}  // namespace corvale::jobs::testing
