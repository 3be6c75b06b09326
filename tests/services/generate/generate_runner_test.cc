/*
 * Drives GenerateRunner turn by turn in virtual time and compares the log of what it asked of its
 * surroundings, each line with its second. A test queues scripted jobs; FakeEnv hands one out at
 * each claim, ends it by moving the clock, and checks the times it is given and whether the budget
 * permit is held. Since the clock moves in waits alone, the expected seconds are exact. The last
 * two tests use the process environment over a scratch catalogue, with real time and a real
 * picture.
 */
#include "services/generate/generate_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "generate_fixture.h"
#include "image/convert.h"
#include "image/picture.h"
#include "jobs/generate/generate_queue.h"
#include "scan/file_stamp.h"
#include "support/files.h"

namespace corvale::services {
namespace {

using namespace std::chrono_literals;
using jobs::FailOutcome;
using jobs::GenerateClaim;
using image::Picture;

// One scripted job: what the claim hands out, how long its work takes on the
// virtual clock and what it gives.
struct ScriptedJob {
  // The defaults describe an image on its first attempt that takes a second and is stored. Tests
  // name just what differs, in the order of these fields, as designated initialisers require.
  std::string kind = "image";
  int64_t attempts = 1;
  std::chrono::seconds takes{1};
  GenerateWorkResult result = assets::GenerateOutcome{};
  bool commit_ok = true;
  // False plays a lost lease: the next heartbeat is refused.
  bool heartbeat_ok = true;
};

// The runner's surroundings in virtual time: every wait moves the manual
// clock, and everything the runner does is logged with the second (since
// the start) it happened at.
class FakeEnv final : public GenerateRunnerEnv {
 public:
  ManualClock clock{1'700'000'000'000};
  std::deque<ScriptedJob> queue;
  std::vector<std::string> log;
  bool wake_pending = false;
  bool saver = false;
  bool coin_value = false;
  std::shared_ptr<std::atomic<bool>> last_stop;

  // Counts from the start of the manual monotonic clock, which begins at zero, and cuts off
  // fractions of a second.
  int64_t seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.monotonic().time_since_epoch())
        .count();
  }
  void note(const std::string& what) { log.push_back(std::to_string(seconds()) + " " + what); }
  // Empties the log as it returns it, so each check sees just the lines added since the last one.
  std::vector<std::string> take_log() { return std::exchange(log, {}); }

  int64_t now_ms() override { return clock.now_ms(); }
  Clock::Monotonic monotonic() override { return clock.monotonic(); }
  void cancel_storyboards() override { note("cancel storyboards"); }
  std::shared_ptr<void> wait_for_budget() override {
    auto permit = std::make_shared<int>(0);
    // Keeps a weak reference only. The runner owns the permit, and permit_held() turns false as
    // soon as the runner lets go of it.
    held_ = permit;
    return permit;
  }
  bool permit_held() const { return !held_.expired(); }
  bool energy_saver_on() override { return saver; }
  std::optional<GenerateClaim> claim(std::string_view owner, int64_t now,
                                     int64_t until) override {
    // The lease must run 90 seconds from the claim, and the time must be the clock's present one
    // rather than a value kept from earlier.
    EXPECT_EQ(until, now + 90'000);
    EXPECT_EQ(now, clock.now_ms());
    // Logged before the queue is looked at, so a claim that finds nothing leaves its line too.
    note("claim " + std::string(owner));
    if (queue.empty()) return std::nullopt;
    // The later calls answer from this copy and ignore the claim they are given, so the fake can
    // play one job at a time.
    current_ = queue.front();
    queue.pop_front();
    GenerateClaim c;
    c.job_id = ++jobs_;
    c.kind = current_.kind;
    c.attempts = current_.attempts;
    c.lease_until_ms = until;
    return c;
  }
  // Starts no thread; it just works out when the job will end. The stop flag is kept for the test
  // to look at, and raising it does not shorten the scripted work.
  void start_work(const GenerateClaim&, std::shared_ptr<std::atomic<bool>> stop) override {
    last_stop = std::move(stop);
    ends_ = clock.monotonic() + current_.takes;
  }
  std::optional<GenerateWorkResult> wait_work(Clock::Monotonic until) override {
    EXPECT_TRUE(permit_held());
    // Work that ends exactly at the limit of the wait counts as finished. A 50 second job claimed
    // at 15 ends at 65: a wait until 35 moves the clock there and returns nothing, and a wait
    // until 65 returns the result.
    if (ends_ <= until) {
      clock.advance(ends_ - clock.monotonic());
      return current_.result;
    }
    clock.advance(until - clock.monotonic());
    return std::nullopt;
  }
  bool heartbeat(GenerateClaim&, int64_t now, int64_t lease_ms) override {
    EXPECT_EQ(now, clock.now_ms());
    EXPECT_EQ(lease_ms, 90'000);
    note("heartbeat");
    return current_.heartbeat_ok;
  }
  // The runner must report a failure before it gives up the permit, and it passes the 60 second
  // delay for a final failure as well as for a requeued job.
  void fail(const GenerateClaim&, FailOutcome outcome, std::string_view code, int64_t now,
            int64_t delay) override {
    EXPECT_EQ(now, clock.now_ms());
    EXPECT_EQ(delay, 60'000);
    EXPECT_TRUE(permit_held());
    note(std::string(outcome == FailOutcome::Failed ? "failed " : "queued ") + std::string(code));
  }
  bool commit(const GenerateClaim&, int64_t now, const assets::GenerateOutcome&) override {
    EXPECT_EQ(now, clock.now_ms());
    note(current_.commit_ok ? "commit" : "commit refused");
    return current_.commit_ok;
  }
  void publish() override { note("publish"); }
  // Waiting with the permit in hand would keep the budget from others, hence the check. A pending
  // wake is used up and takes no time; otherwise the whole time-out passes.
  void idle_wait(std::chrono::nanoseconds timeout) override {
    EXPECT_FALSE(permit_held());
    if (wake_pending) {
      wake_pending = false;
      note("woken");
      return;
    }
    clock.advance(timeout);
  }
  void sleep(std::chrono::nanoseconds d) override {
    EXPECT_FALSE(permit_held());
    note("pause " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()));
    clock.advance(d);
  }
  // The answer is fixed by the test, so a tie between two things that fall due together ends the
  // same way on every run.
  bool coin() override { return coin_value; }

 private:
  ScriptedJob current_;
  Clock::Monotonic ends_{};
  int64_t jobs_ = 0;
  std::weak_ptr<void> held_;
};

class GenerateRunnerTest : public ::testing::Test {
 protected:
  // Declared before runner, which is built over a reference to it.
  FakeEnv env;
  GenerateRunner runner{env, "generate:4120"};

  void SetUp() override {
    // Starting logs one line. Taking it here lets every test begin with an empty log at second 0.
    runner.start();
    EXPECT_EQ(env.take_log(), std::vector<std::string>{"0 cancel storyboards"});
  }
  void turns(int n) {
    for (int i = 0; i < n; ++i) runner.turn();
  }
};

// The first turn claims at 0 and waits to 20, the second claims at 20 and waits to 40. With a wake
// pending, the third turn's wait ends at 40 without moving the clock, so the fourth claims at 40
// again.
TEST_F(GenerateRunnerTest, AnEmptyQueueWaitsTwentySecondsOrForAWake) {
  turns(2);
  EXPECT_EQ(env.take_log(),
            (std::vector<std::string>{"0 claim generate:4120", "20 claim generate:4120"}));
  env.wake_pending = true;  // an enqueue during the wait, or during a job
  turns(2);
  EXPECT_EQ(env.take_log(), (std::vector<std::string>{"40 claim generate:4120", "40 woken",
                                                      "40 claim generate:4120"}));
}

TEST_F(GenerateRunnerTest, FailureReports) {
  using assets::GenerateFault;
  // An ordinary error goes back to the queue on the first attempt and is final on the second; the
  // other faults are final at once.
  struct Case {
    const char* name;
    GenerateFault fault;
    std::string text;
    int64_t attempts;
    std::string logged;
  };
  const std::string ascii(200, 'e');
  // A plain cut at 128 bytes would keep the first half of this character. The expected code drops
  // it whole and is 127 bytes long.
  const std::string split = std::string(127, 'a') + "\xC3\xA9" + "tail";  // é at bytes 128 and 129
  const std::vector<Case> cases = {
      {"ordinary, first attempt", GenerateFault::Other, "No such file or directory", 1,
       "queued No such file or directory"},
      {"ordinary, second attempt", GenerateFault::Other, "No such file or directory", 2,
       "failed No such file or directory"},
      {"rescan", GenerateFault::FileChanged, "FILE_CHANGED.rescan", 1, "failed FILE_CHANGED.rescan"},
      {"during", GenerateFault::FileChanged, "FILE_CHANGED.during", 1, "failed FILE_CHANGED.during"},
      {"too large", GenerateFault::ImageTooLarge, "image_too_large", 1, "failed image_too_large"},
      {"the probe tool could not read the video", GenerateFault::VideoUnreadable,
       "worker protocol: video_unreadable", 1, "failed worker protocol: video_unreadable"},
      {"no frames", GenerateFault::VideoFramesUnreadable, "video_frames_unreadable", 1,
       "failed video_frames_unreadable"},
      {"no duration", GenerateFault::VideoDurationUnreadable, "video_duration_unreadable", 1,
       "failed video_duration_unreadable"},
      // The kind decides, not the words of the text.
      {"a text that only reads like a final one", GenerateFault::Other,
       "FILE_CHANGED? video_unreadable", 1, "queued FILE_CHANGED? video_unreadable"},
      {"200 ASCII bytes", GenerateFault::Other, ascii, 1, "queued " + ascii.substr(0, 128)},
      {"a character across the cut", GenerateFault::Other, split, 1,
       "queued " + std::string(127, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.queue.push_back(
        {.attempts = c.attempts, .result = Err{assets::GenerateFailure{c.fault, c.text}}});
    runner.turn();
    const auto log = env.take_log();
    // Just the claim and the report. The cases together last longer than the five seconds between
    // publishes, so a failure that published progress would add a line here.
    ASSERT_EQ(log.size(), 2u);
    // Drops the second in front, which grows from case to case, and compares the rest.
    EXPECT_EQ(log[1].substr(log[1].find(' ') + 1), c.logged);
  }
}

// The limit is 128 bytes, not characters. A text that fits is kept unchanged; a longer one ends at
// the last whole character within the limit.
TEST(GenerateErrorCode, CutsOnACharacterBoundary) {
  EXPECT_EQ(generate_error_code(std::string(128, 'x')), std::string(128, 'x'));
  EXPECT_EQ(generate_error_code(std::string(200, 'x')).size(), 128u);
  // A three-byte character at bytes 127 to 129 is left out whole.
  EXPECT_EQ(generate_error_code(std::string(126, 'x') + "\xE3\x81\x82" + "yy"), std::string(126, 'x'));
  // One that ends at byte 128 stays.
  EXPECT_EQ(generate_error_code(std::string(125, 'x') + "\xE3\x81\x82" + "yy"),
            std::string(125, 'x') + "\xE3\x81\x82");
}

// Heartbeats count from the start of the job, not from the clock's zero. The first job ends at 15
// without one; the second starts at 15, beats at 35 and 55 and ends at 65.
TEST_F(GenerateRunnerTest, HeartbeatsEveryTwentySecondsOfAJob) {
  env.queue.push_back({.takes = 15s});
  env.queue.push_back({.takes = 50s});
  turns(2);
  EXPECT_EQ(env.take_log(), (std::vector<std::string>{"0 claim generate:4120", "15 commit",
                                                      "15 publish", "15 claim generate:4120",
                                                      "35 heartbeat", "55 heartbeat", "65 commit",
                                                      "65 publish"}));
}

TEST_F(GenerateRunnerTest, ALostLeaseDropsTheJobSilently) {
  // The refusal at 20 ends the job with 30 seconds of work left. Neither a failure nor a commit
  // may follow, because the lease no longer belongs to this runner.
  env.queue.push_back({.takes = 50s, .heartbeat_ok = false});
  turns(1);
  EXPECT_EQ(env.take_log(), (std::vector<std::string>{"0 claim generate:4120", "20 heartbeat"}));
}

// Each job would take 400 seconds but is given up at 300. The first attempt is requeued and the
// second is final, so the last line comes 600 seconds after the start.
TEST_F(GenerateRunnerTest, TheTimeLimitSetsTheStopFlagAndReportsTheTimeout) {
  for (const bool coin : {false, true}) {
    SCOPED_TRACE(coin);
    env.coin_value = coin;  // the heartbeat and the limit fall due together at 300 s
    env.queue.push_back({.attempts = 1, .takes = 400s});
    env.queue.push_back({.attempts = 2, .takes = 400s});
    // The clock carries on between the two passes, so the second one starts at 600 and its times
    // must be taken relative to this.
    const int64_t start = env.seconds();
    turns(2);
    auto log = env.take_log();
    const std::vector<std::string> tail(log.end() - 2, log.end());
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(tail.back(), std::to_string(start + 600) + " failed generate_timeout");
    EXPECT_TRUE(env.last_stop && env.last_stop->load());
    const auto first_fail = std::find(log.begin(), log.end(),
                                      std::to_string(start + 300) + " queued generate_timeout");
    EXPECT_NE(first_fail, log.end());
    const auto beats = std::count_if(log.begin(), first_fail, [](const std::string& l) {
      return l.ends_with("heartbeat");
    });
    // Beats at 20, 40 and so on up to 300 make 15. When the coin is true the limit wins the tie at
    // 300, and the last beat is left out.
    EXPECT_EQ(beats, coin ? 14 : 15);
  }
}

// Seventy images and seven videos make 77 claims. The count of other jobs runs on across the
// videos: the 32nd image has three videos before it, giving claim 35, and the 64th has six, giving
// claim 70.
TEST_F(GenerateRunnerTest, PausesFollowEveryVideoAndEvery32ndOtherJob) {
  for (int i = 1; i <= 70; ++i) {
    env.queue.push_back({.kind = "image", .takes = 0s});
    if (i % 10 == 0) env.queue.push_back({.kind = "video", .takes = 0s});
  }
  turns(77);
  // The number of claims made before each pause.
  std::vector<std::string> after;
  // The jobs take no time, so the seconds say little here; each pause is identified by the claims
  // made up to it.
  int claims = 0;
  for (const std::string& line : env.take_log()) {
    if (line.ends_with("claim generate:4120")) ++claims;
    if (line.find(" pause ") != std::string::npos) after.push_back(std::to_string(claims));
  }
  // Claims 1-based: images 1-10, video (11), images 12-21, video (22), ...;
  // the 32nd image is claim 35, the 64th claim 70.
  EXPECT_EQ(after, (std::vector<std::string>{"11", "22", "33", "35", "44", "55", "66", "70", "77"}));
}

// The job ends at second 1, too early for a publish, so the pause is the last line.
TEST_F(GenerateRunnerTest, TheEnergySaverLengthensThePause) {
  env.saver = true;
  env.queue.push_back({.kind = "video", .takes = 1s});
  turns(1);
  EXPECT_EQ(env.take_log().back(), "1 pause 5");
}

// The commit at 3 comes too early to publish, the one at 5 is due, and the one at 6 is again too
// early.
TEST_F(GenerateRunnerTest, ProgressIsPublishedAtMostEveryFiveSecondsAndWhenTheQueueRunsDry) {
  env.queue.push_back({.takes = 3s});
  turns(1);
  EXPECT_EQ(env.take_log(), (std::vector<std::string>{"0 claim generate:4120", "3 commit"}));
  env.queue.push_back({.takes = 2s});
  env.queue.push_back({.takes = 1s});
  turns(2);
  EXPECT_EQ(env.take_log(), (std::vector<std::string>{"3 claim generate:4120", "5 commit",
                                                      "5 publish", "5 claim generate:4120",
                                                      "6 commit"}));
  // The empty queue at 6 brings out the progress still held back. The claim at 26 finds nothing
  // new, so no second publish follows.
  turns(2);
  EXPECT_EQ(env.take_log(), (std::vector<std::string>{"6 claim generate:4120", "6 publish",
                                                      "26 claim generate:4120"}));
}

// At 10 seconds a publish would be due, but the refused commit changed nothing. The empty queue in
// the second turn has nothing to publish either.
TEST_F(GenerateRunnerTest, ARefusedCommitIsNeitherReportedNorPublished) {
  env.queue.push_back({.takes = 10s, .commit_ok = false});
  turns(2);
  EXPECT_EQ(env.take_log(), (std::vector<std::string>{"0 claim generate:4120",
                                                      "10 commit refused",
                                                      "10 claim generate:4120"}));
}

class ProcessGenerateEnvTest : public jobs::testing::GenerateCatalogue {};

TEST_F(ProcessGenerateEnvTest, AWakeGivenWhileNobodyWaitsEndsTheNextWaitAtOnce) {
  auto env = process_generate_env({storage(), {}, {}});
  // Given before the wait begins, so the signal has to remember it; a wake that reached present
  // waiters alone would be lost.
  jobs::generate_wake().notify();
  const auto start = std::chrono::steady_clock::now();
  env->idle_wait(std::chrono::seconds(60));
  // Real time is measured here. Half the time-out leaves room for a slow machine and still catches
  // a wait that missed the wake.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The running program's surroundings: an image job is claimed, worked on and
// committed, and the progress published once the queue runs dry.
TEST_F(ProcessGenerateEnvTest, RunsAQueuedImageJobToItsRows) {
  const int64_t file = add_file_of("image");
  const int64_t media = media_of(file);
  // The picture must lie at the path the catalogue holds for this file, which is built from the
  // media id.
  const std::string path = (std::filesystem::path(dir_.path()) / "library" / ("m" + std::to_string(media) + ".bin")).string();
  std::filesystem::create_directories(std::filesystem::path(dir_.path()) / "library");
  Picture p = image::blank_picture(64, 48, image::Channels::Rgb, 8);
  corvale::testing::write_file(path, image::encode_jpeg(p, 80, image::ChromaSampling::Full).value());
  const scan::FileStamp stamp = scan::stat_file_stamp(path).value();
  // Copies the size and time of the file just written into its row, so the catalogue and the disk
  // describe the same file. The catalogue holds one file, so the update needs no condition.
  exec("UPDATE file_entry SET byte_size=" + std::to_string(stamp.byte_size) +
       ",mtime_ns=" + std::to_string(stamp.mtime_ns));
  add_generate_job(file, {.payload = jobs::testing::payload_of(
                              jobs::GenerateOptions{false, false, true, true, false, false})});
  int published = 0;
  auto env = process_generate_env({storage(), std::filesystem::path(dir_.path()) / "preview-cache", [&] { ++published; }});
  GenerateRunner runner(*env, "generate:1");
  runner.start();
  runner.turn();
  EXPECT_EQ(texts("SELECT state AS v FROM job"), "done");
  EXPECT_EQ(texts("SELECT algorithm AS v FROM fingerprint ORDER BY algorithm"),
            "oshash-v1,phash-image-v1");
  EXPECT_EQ(texts("SELECT width||'x'||height AS v FROM file_entry"), "64x48");
  jobs::generate_wake().notify();  // the idle wait ends at once
  runner.turn();
  // The count is one at any speed. A quick first turn leaves the publish to the empty queue of the
  // second; one that takes over five seconds publishes itself and leaves nothing for later.
  EXPECT_EQ(published, 1);
}

}  // namespace
}  // namespace corvale::services
