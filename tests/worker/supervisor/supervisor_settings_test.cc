// Supervisor settings, the constructors' checks in order, owner identities,
// the analysis task's loader and the runner state lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "records/tagger_checks.h"
#include "storage/storage.h"
#include "support/temp_dir.h"
#include "worker/protocol/request_test_support.h"
#include "worker/supervisor/media_analysis_config.h"
#include "worker/supervisor/supervisors.h"

namespace corvale::worker {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

using testing::model_config;
using testing::ocr_model_config;

// The two model helpers return the bare struct, so a test can alter a field such as model_path
// before wrapping it in its config type. The audio helper returns its config already wrapped.
records::ModelConfig tagger_model() { return model_config(); }
records::OcrModelConfig ocr_model() { return ocr_model_config(); }
records::AudioConfig whisper_config() { return records::AudioConfig{testing::whisper_config()}; }

// Gives each test its own storage in its own directory, run by a clock that moves only when told
// to. storage_ is declared after dir_, so it is destroyed first, while the directory object still
// exists.
class Supervisors : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::StorageConfig config;
    // The pointer is shared, so a later change through clock_ also reaches supervisors built on
    // this storage.
    config.clock = clock_;
    storage_.emplace(MUST(storage::open_storage(dir_ / "catalog.sqlite", config)));
  }

  std::string text_of(const WorkerError& e) { return to_string(e); }

  // Turns a result into one string, so that success and each refusal can be compared with a single
  // EXPECT_EQ and a failure prints the actual error.
  template <class T>
  std::string outcome(const Result<T, WorkerError>& r) {
    return r.ok() ? "ok" : to_string(r.error());
  }

  // The start value is in milliseconds; the owner identity test expects to read it back unchanged.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1'700'000'000'123);
  corvale::testing::TempDir dir_;
  std::optional<storage::Storage> storage_;
};

// Each row is applied to both constructors, which must agree on the verdict and differ only in the
// error text.
TEST_F(Supervisors, TimingRulesOfBothKinds) {
  const std::string vision_bad = "worker protocol: invalid supervisor timing/retry configuration";
  const std::string media_bad = "worker protocol: invalid media supervisor limits";
  struct Case {
    const char* name;
    nanoseconds lease, heartbeat;
    uint64_t attempts;
    bool ok;
  };
  // A lease needs at least 30 ms, attempts run from 1 to 10, and the heartbeat must be above zero
  // and strictly below half the lease. The half is taken in whole nanoseconds: 1'000'000'001 / 2
  // gives 500'000'000, so a 500 ms heartbeat is refused and 499'999'999 passes. Exact halves would
  // let the first one through.
  const Case cases[] = {
      {"30 ms lease", 30ms, 1ms, 3, true},
      {"29.999 ms lease", 29'999us, 1ms, 3, false},
      {"heartbeat at half", 30s, 15s, 3, false},
      {"heartbeat just below half", 30s, nanoseconds(14'999'999'999), 3, true},
      {"odd nanosecond dropped", nanoseconds(1'000'000'001), 500ms, 3, false},
      {"below that half", nanoseconds(1'000'000'001), nanoseconds(499'999'999), 3, true},
      {"zero heartbeat", 30s, 0s, 3, false},
      {"negative heartbeat", 30s, -1s, 3, false},
      {"0 attempts", 30s, 5s, 0, false},
      {"1 attempt", 30s, 5s, 1, true},
      {"10 attempts", 30s, 5s, 10, true},
      {"11 attempts", 30s, 5s, 11, false},
  };
  for (const Case& c : cases) {
    // A fresh config for each row leaves everything but the three fields at the application's
    // values, so a refusal can come only from the row.
    VisionSupervisorConfig v = application_vision_config("/bin/corvale", tagger_model());
    v.lease = c.lease;
    v.heartbeat = c.heartbeat;
    v.max_attempts = c.attempts;
    EXPECT_EQ(outcome(new_vision_supervisor(*storage_, v)), c.ok ? "ok" : vision_bad) << c.name;
    MediaSupervisorLimits m =
        application_media_limits("/bin/corvale", records::OcrConfig{ocr_model()}, false);
    m.lease = c.lease;
    m.heartbeat = c.heartbeat;
    m.max_attempts = c.attempts;
    EXPECT_EQ(outcome(new_media_supervisor(*storage_, m)), c.ok ? "ok" : media_bad) << c.name;
  }
  // The deadlines and the retry delay.
  VisionSupervisorConfig v = application_vision_config("/bin/corvale", tagger_model());
  // Zero is a valid retry delay, meaning no wait, while the deadlines below must not be zero.
  v.retry_delay = 0s;
  EXPECT_EQ(outcome(new_vision_supervisor(*storage_, v)), "ok");
  v.retry_delay = -1ms;
  EXPECT_EQ(outcome(new_vision_supervisor(*storage_, v)), vision_bad);
  // Rebuilt before each further change: the negative delay left in v would cause the same error
  // text and hide whether the deadline was checked at all.
  v = application_vision_config("/bin/corvale", tagger_model());
  v.task_deadline = 0s;
  EXPECT_EQ(outcome(new_vision_supervisor(*storage_, v)), vision_bad);
  v = application_vision_config("/bin/corvale", tagger_model());
  v.startup_deadline = 0s;
  EXPECT_EQ(outcome(new_vision_supervisor(*storage_, v)), vision_bad);
  MediaSupervisorLimits m = application_media_limits("/bin/corvale", whisper_config(), true);
  m.request_deadline = 0s;
  EXPECT_EQ(outcome(new_media_supervisor(*storage_, m)), media_bad);
}

// Where an input breaks two rules, the error returned shows which check ran first. The order
// pinned here is manifest, then timing, then the refusal of a dummy.
TEST_F(Supervisors, ConstructorChecksInOrder) {
  // A dummy tagger is refused, but an over-long delay is found first.
  EXPECT_EQ(outcome(new_vision_supervisor(
                *storage_, application_vision_config("/x", records::DummyConfig{{}, 60000}))),
            "test inference is disabled");
  // 60001 is one past the limit; the 60000 above passes that check and so gets as far as the dummy
  // refusal.
  VisionSupervisorConfig slow = application_vision_config("/x", records::DummyConfig{{}, 60001});
  slow.max_attempts = 0;  // the manifest check comes before the timing check
  EXPECT_EQ(outcome(new_vision_supervisor(*storage_, slow)),
            "invalid model configuration: test delay exceeds 60s");
  // A delay of 0 is within the limit, which leaves the zero attempts as the first thing to fail.
  VisionSupervisorConfig dummy_bad_timing =
      application_vision_config("/x", records::DummyConfig{{}, 0});
  dummy_bad_timing.max_attempts = 0;  // timing before the dummy refusal
  EXPECT_EQ(outcome(new_vision_supervisor(*storage_, dummy_bad_timing)),
            "worker protocol: invalid supervisor timing/retry configuration");

  records::ModelConfig non_utf8 = tagger_model();
  // The byte 0xff never occurs in valid UTF-8, so the path can't be written as JSON. The test
  // looks at the kind of error, not its text.
  non_utf8.model_path = "/m/\xff";
  auto json_failure = new_vision_supervisor(*storage_, application_vision_config("/x", non_utf8));
  ASSERT_FALSE(json_failure.ok());
  EXPECT_TRUE(std::holds_alternative<worker_error::Json>(json_failure.error()));

  // Both media kinds must meet the same refusal, so a fixture can't slip through as audio when it
  // is stopped as OCR.
  for (const MediaWorkerConfig& fixture :
       {MediaWorkerConfig{records::OcrConfig{records::OcrDummy{}}},
        MediaWorkerConfig{records::AudioConfig{records::AsrDummy{}}}}) {
    EXPECT_EQ(
        outcome(new_media_supervisor(*storage_, application_media_limits("/x", fixture, false))),
        "worker protocol: explicit debug worker required for fixtures");
  }
  records::OcrModelConfig bad_path = ocr_model();
  bad_path.runtime_path = "/rt/\xfe";
  auto media_json = new_media_supervisor(
      *storage_, application_media_limits("/x", records::OcrConfig{bad_path}, false));
  ASSERT_FALSE(media_json.ok());
  EXPECT_TRUE(std::holds_alternative<worker_error::Json>(media_json.error()));
}

TEST_F(Supervisors, RecordsAsBuilt) {
  auto vision =
      MUST(new_vision_supervisor(*storage_, application_vision_config("/x", tagger_model())));
  // The expected digest is computed from the tagger config alone, so the executable path "/x" has
  // no part in it.
  EXPECT_EQ(vision.config_digest,
            MUST(records::vision_config_digest(records::TaggerConfig{tagger_model()})));
  EXPECT_FALSE(vision.worker.has_value());
  EXPECT_FALSE(vision.held_job.has_value());
  EXPECT_EQ(vision.spawn_count, 0u);
  EXPECT_FALSE(vision.crash_hook);

  auto media =
      MUST(new_media_supervisor(*storage_, application_media_limits("/x", whisper_config(), true)));
  EXPECT_EQ(media.config_digest, MUST(records::recipe_identity_audio(whisper_config())));
  // The run limit follows the last argument of application_media_limits: true gives 60 s here,
  // false gives none below.
  EXPECT_EQ(media.limits.run_limit, std::optional<nanoseconds>(60s));
  EXPECT_EQ(media.limits.lease, 60s);
  EXPECT_EQ(media.limits.heartbeat, 10s);
  EXPECT_EQ(media.limits.request_deadline, 180s);
  EXPECT_FALSE(media.processor || media.worker || media.held_job || media.crash_hook ||
               media.started_below_normal || media.restart_requested);
  EXPECT_EQ(application_media_limits("/x", whisper_config(), false).run_limit, std::nullopt);

  // Every receiver that keeps up sees each notice; a lagging one loses the oldest.
  auto fast = media.progress->subscribe();
  // Subscribed before the first send but not read until the loop is over, so all 40 notices pass
  // while it lags.
  auto slow = media.progress->subscribe();
  for (uint64_t i = 1; i <= 40; ++i) {
    media.progress->send({7, i, false});
    // Reading after every send keeps this receiver at most one notice behind, so it loses nothing.
    EXPECT_EQ(fast.try_receive()->value.count, i);
  }
  auto first = slow.try_receive();
  ASSERT_TRUE(first.has_value());
  // Of 40 notices the newest 32 are kept: 1 to 8 are lost, and the first one read carries both
  // that number and count 9.
  EXPECT_EQ(first->lost, 8u);
  EXPECT_EQ(first->value.count, 9u);
}

// The identity's parts: kind, our pid, the clock's milliseconds, the sequence.
std::vector<std::string> parts_of(const std::string& owner) {
  // Splits at every colon and keeps empty pieces: "media:12:0:3" gives four parts, and text
  // without a colon gives one. The piece after the last colon is added once the loop ends.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = owner.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(owner.substr(start, colon - start));
  parts.push_back(owner.substr(start));
  return parts;
}

TEST_F(Supervisors, OwnerIdentitiesCountPerKind) {
  auto v1 = MUST(new_vision_supervisor(*storage_, application_vision_config("/x", tagger_model())));
  // A failed construction takes no number.
  EXPECT_FALSE(
      new_vision_supervisor(*storage_, application_vision_config("/x", records::DummyConfig{}))
          .ok());
  auto v2 = MUST(new_vision_supervisor(*storage_, application_vision_config("/x", tagger_model())));
  auto m1 = MUST(
      new_media_supervisor(*storage_, application_media_limits("/x", whisper_config(), false)));
  const auto a = parts_of(v1.owner), b = parts_of(v2.owner), c = parts_of(m1.owner);
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], "vision");
  EXPECT_EQ(c[0], "media");
  EXPECT_EQ(a[1], std::to_string(::getpid()));
  EXPECT_EQ(a[2], "1700000000123");
  // Exactly one apart, although a refused construction came between the two: a number is taken
  // only on success.
  EXPECT_EQ(std::stoull(b[3]), std::stoull(a[3]) + 1);
  // The sequence outlives a single test, so other tests in the same process may already have used
  // numbers. Absolute values hold only when this test runs alone; otherwise just the difference
  // above is certain.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
    // Alone in its process (as CTest runs it): the first of each kind is 1.
    EXPECT_EQ(a[3], "1");
    EXPECT_EQ(b[3], "2");
    EXPECT_EQ(c[3], "1");
  }
  // A clock set before the epoch appears in the identity as 0, not as a negative number.
  clock_->set_ms(-5);
  auto early = MUST(
      new_media_supervisor(*storage_, application_media_limits("/x", whisper_config(), false)));
  EXPECT_EQ(parts_of(early.owner)[2], "0");
}

// Kind, pid and the unmoving clock are equal for all eight, so only the sequence number can tell
// the owners apart.
TEST_F(Supervisors, ConcurrentConstructionsGetDistinctIdentities) {
  // Sized before any thread starts: each thread writes its own element and the vector never
  // reallocates, so no lock is needed around it.
  std::vector<std::string> owners(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < owners.size(); ++i)
    threads.emplace_back([&, i] {
      owners[i] = MUST(new_media_supervisor(
                           *storage_, application_media_limits("/x", whisper_config(), false)))
                      .owner;
    });
  // All threads must have finished before the strings are read. A set drops duplicates, so equal
  // sizes mean that all identities differ.
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(owners.begin(), owners.end()).size(), owners.size());
}

// An audio failure goes to report_analysis_error and an OCR failure to diagnostic, each to one of
// them only. Both return no config.
TEST_F(Supervisors, AnalysisConfigFailureIsReportedOnce) {
  std::vector<std::string> reported, lines;
  MediaAnalysisHost host{
      .storage = *storage_,
      .small_memory = true,
      .report_analysis_error = [&](std::string_view c) { reported.emplace_back(c); },
      .diagnostic = [&](std::string_view l) { lines.emplace_back(l); }};
  EXPECT_FALSE(load_media_analysis_config(host, "/x", records::AudioConfig{records::AsrDummy{}}));
  EXPECT_EQ(reported, std::vector<std::string>{"analysis_media_config"});
  EXPECT_TRUE(lines.empty());

  EXPECT_FALSE(load_media_analysis_config(host, "/x", records::OcrConfig{records::OcrDummy{}}));
  EXPECT_EQ(lines, std::vector<std::string>{"cover OCR: not started (worker protocol: explicit "
                                            "debug worker required for fixtures)"});
  // The count is still 1 from the audio case, which shows that the OCR failure was not reported
  // here too.
  EXPECT_EQ(reported.size(), 1u);

  // With a real model the loader succeeds, and the 60 s run limit below goes with the host's
  // small_memory being true.
  auto built = load_media_analysis_config(host, "/bin/corvale", records::OcrConfig{ocr_model()});
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->limits.worker_exe, "/bin/corvale");
  EXPECT_EQ(built->limits.run_limit, std::optional<nanoseconds>(60s));
  EXPECT_FALSE(built->limits.test_worker);
}

}  // namespace
}  // namespace corvale::worker
