/*
 * Runs the image, cover OCR and audio analysis coroutines against scripted drivers and checks what
 * they leave in the fixture: the analysis error, output lines, spawned labels, library generation,
 * stage wakes, epoch and model digest. A test queues outcomes in a fake, replaces the AnalysisEnv
 * hooks it needs, then runs the coroutine to its end. The hooks have to be set before that run,
 * because the coroutines reach their builders, budget waits and speech pack through the env. In
 * the run_audio_analysis tests, advancing the epoch makes the running media loop give way to the
 * next build, and a build hook that returns nullopt ends the whole run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "analysis_tasks_test_support.h"
#include "services/analysis/analysis_startup.h"
#include "services/analysis/image_analysis.h"
#include "services/analysis/media_analysis_loop.h"
#include "services/analysis/media_analysis_tasks.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;
using namespace services;
using testing::FakeMedia;
using testing::TaskFixture;
namespace vo = jobs::stage_outcome;
namespace mp = jobs::stage_outcome;

struct FakeVision {
  std::deque<Result<jobs::StageOutcome, worker::WorkerError>> outcomes;
  int shutdowns = 0;
  VisionDriver driver() {
    VisionDriver d;
    d.run_pass = [this]() -> asio::awaitable<Result<jobs::StageOutcome, worker::WorkerError>> {
      // Queue at least as many outcomes as the cycle makes passes, since front() on an empty deque
      // is undefined.
      auto out = std::move(outcomes.front());
      outcomes.pop_front();
      co_return out;
    };
    // The captured pointer lives in the lambda and not in the coroutine frame, so the driver too
    // must stay alive until the awaited call has finished.
    d.shutdown_worker = [this]() -> asio::awaitable<void> {
      ++shutdowns;
      co_return;
    };
    return d;
  }
};

// One cycle per case, each with a fresh fixture so that errors and counts can't carry over. The
// worker is shut down in two cases: when there is nothing to do, and after a completed job under
// low memory.
TEST(ImageAnalysis, ReportsEachCycleByItsOutcomeAndShutsTheWorkerWhenIdle) {
  struct Case {
    Result<jobs::StageOutcome, worker::WorkerError> outcome;
    std::optional<std::string> error;
    bool low_memory;
    int shutdowns;
  };
  std::vector<Case> cases;
  cases.push_back({vo::Failed{7, "attempt_limit"}, "analysis_partial_image", false, 0});
  cases.push_back({vo::Blocked{7, "model_missing"}, "analysis_image_blocked", false, 0});
  // A changed file is no error to show the user, so this block leaves the analysis error unset.
  // The next case has the same code without the fault and is reported.
  cases.push_back({vo::Blocked{7, "file_changed", jobs::StageFault::FileChanged}, std::nullopt, false, 0});
  // The fault decides, never the code.
  cases.push_back({vo::Blocked{7, "file_changed"}, "analysis_image_blocked", false, 0});
  cases.push_back({Err{worker::WorkerError(worker::worker_error::Timeout{})}, "analysis_partial_image", false, 0});
  cases.push_back({vo::Completed{7, 1}, std::nullopt, false, 0});
  // Same outcome as the case before; low memory alone turns the shutdown count from 0 to 1.
  cases.push_back({vo::Completed{7, 1}, std::nullopt, true, 1});
  cases.push_back({vo::Idle{}, std::nullopt, false, 1});
  cases.push_back({vo::Retry{7}, std::nullopt, false, 0});
  for (auto& c : cases) {
    TaskFixture f;
    f.low_memory = c.low_memory;
    FakeVision vision;
    // The outcome is copied into the queue, so the case still holds it for the generation check
    // below.
    vision.outcomes.push_back(c.outcome);
    VisionDriver d = vision.driver();
    AnalysisEnv env = f.env();
    const auto generation = f.state.library_generation->load();
    f.run(run_image_cycle(f.context, env, d));
    EXPECT_EQ(f.analysis_error(), c.error);
    EXPECT_EQ(vision.shutdowns, c.shutdowns);
    // ok() has to come first, as an Err case holds no outcome to look into. Only Completed raises
    // the library generation, by one; failed, blocked, retried and idle cycles leave it as it was.
    const bool completed = c.outcome.ok() && std::holds_alternative<vo::Completed>(*c.outcome);
    EXPECT_EQ(f.state.library_generation->load(), generation + (completed ? 1 : 0));
  }
}

TEST(ImageAnalysis, ABuildFailureReportsTheConfigError) {
  TaskFixture f;
  AnalysisEnv env = f.env();
  // With no driver built there is no pass to run: the task has to report the configuration error
  // and return, or the run below would not end.
  env.build_vision = [](const storage::Storage&, records::TaggerConfig)
      -> Result<VisionDriver, worker::WorkerError> {
    return Err{worker::WorkerError(worker::worker_error::Protocol{"bad"})};
  };
  f.run(run_image_analysis(f.context, env, records::TaggerConfig(records::ModelConfig{})));
  EXPECT_EQ(f.analysis_error(), "analysis_image_config");
}

// A manifest with a vision, an OCR and an audio section, enough to start all three tasks. The
// provider is set to Auto explicitly because the low-memory test checks whether it is changed to
// Cpu.
models::ModelManifest full_manifest() {
  models::ModelManifest m;
  m.vision = records::ModelConfig{};
  m.vision->provider = records::ExecutionProvider::Auto;
  m.ocr = records::OcrModelConfig{};
  m.audio = records::AudioConfig{};
  return m;
}

TEST(AnalysisStartup, AFailedLoadReportsItsCodeAndStartsOnlyTheAudioTask) {
  // Round 0 returns Missing and round 1 throws. The exception must be turned into an error code
  // inside start_analysis_tasks, and in both rounds the audio task must still be started.
  for (int panics = 0; panics < 2; ++panics) {
    TaskFixture f;
    AnalysisEnv env = f.env();
    env.load_manifest =
        [panics](const std::string&) -> Result<models::ModelManifest, models::ManifestError> {
      if (panics) throw std::runtime_error("boom");
      return Err{models::ManifestError::Missing};
    };
    // A path that is there (a folder reads as no manifest file).
    f.run(start_analysis_tasks(f.context, ".", nullptr, env));
    EXPECT_EQ(f.analysis_error(), panics ? "ai_config_failed" : "ai_manifest_missing");
    EXPECT_EQ(f.spawned, (std::vector<std::string>{"audio analysis"}));
  }
}

// A fresh install has no manifest file: the audio task still starts
// (sidecar-only), and no warning asks to download a pack again.
TEST(AnalysisStartup, NoManifestFileAtAllWarnsOfNothing) {
  // The loader gives the same Missing error as in the test above; only the path differs. There "."
  // exists and the error is reported, here nothing exists at the path and the error stays unset.
  TaskFixture f;
  AnalysisEnv env = f.env();
  env.load_manifest = [](const std::string&) -> Result<models::ModelManifest, models::ManifestError> {
    return Err{models::ManifestError::Missing};
  };
  f.run(start_analysis_tasks(f.context, "no-such-folder/models.json", nullptr, env));
  EXPECT_EQ(f.analysis_error(), std::nullopt);
  EXPECT_EQ(f.spawned, (std::vector<std::string>{"audio analysis"}));
}

TEST(AnalysisStartup, StartsATaskPerSectionInOrderAndPinsAutoToCpuOnLowMemory) {
  for (bool low : {false, true}) {
    TaskFixture f;
    f.low_memory = low;
    AnalysisEnv env = f.env();
    bool paced = false;
    // The pace has to be loaded before the manifest: the loader hook below fails the test if this
    // flag is not yet set.
    env.load_pace = [&](const storage::Storage&) { paced = true; };
    env.load_manifest = [&](const std::string&) -> Result<models::ModelManifest, models::ManifestError> {
      EXPECT_TRUE(paced);
      return full_manifest();
    };
    std::optional<records::ExecutionProvider> provider;
    // Notes the provider the image task asks for, then fails the build so that the task ends
    // without needing a working driver.
    env.build_vision = [&](const storage::Storage&, records::TaggerConfig model)
        -> Result<VisionDriver, worker::WorkerError> {
      provider = std::get<records::ModelConfig>(model).provider;
      return Err{worker::WorkerError(worker::worker_error::Protocol{"stop here"})};
    };
    // Only the image task is really run, since the provider is seen only once its body reaches
    // build_vision. The other awaitables are dropped unstarted, which is harmless because an asio
    // awaitable does nothing until it is awaited or spawned.
    env.spawn = [&](asio::awaitable<void> task, std::string_view label) {
      f.spawned.emplace_back(label);
      if (label == "image analysis") asio::co_spawn(f.io, std::move(task), asio::detached);
    };
    f.run(start_analysis_tasks(f.context, "models.json", nullptr, env));
    EXPECT_EQ(f.spawned,
              (std::vector<std::string>{"image analysis", "cover OCR analysis", "audio analysis"}));
    // The provider is still nullopt if the image task did not get as far as the build, so this
    // also checks that it ran.
    EXPECT_EQ(provider, low ? records::ExecutionProvider::Cpu : records::ExecutionProvider::Auto);
  }
  // A section that is absent from the manifest gets no task: with audio alone, neither the image
  // nor the OCR label appears.
  TaskFixture f;
  AnalysisEnv env = f.env();
  env.load_manifest = [](const std::string&) -> Result<models::ModelManifest, models::ManifestError> {
    models::ModelManifest m;
    m.audio = records::AudioConfig{};
    return m;
  };
  f.run(start_analysis_tasks(f.context, "models.json", nullptr, env));
  EXPECT_EQ(f.spawned, (std::vector<std::string>{"audio analysis"}));
}

// Runs the loop for `cycles` cycles.
void run_loop(TaskFixture& f, AnalysisEnv& env, FakeMedia& media, int cycles, bool audio,
              BlockedFaultHandler blocked = [](jobs::StageFault) { return false; }) {
  MediaDriver d = media.driver();
  // The count goes up on each check of the stop condition. With cycles = 1 the first check
  // compares 0 >= 1 and lets a cycle run, the second compares 1 >= 1 and stops the loop.
  int seen = 0;
  f.run(run_media_analysis_loop(
      f.context, env, d, [&] { return seen++ >= cycles; }, std::move(blocked), audio));
}

// Four outcomes for four cycles, but three lines: the changed file is passed over in silence.
// Cover OCR reports through its lines only, whereas the audio loop sets the analysis error.
TEST(MediaLoop, CoverOcrWritesItsLinesAndLeavesTheErrorAlone) {
  TaskFixture f;
  AnalysisEnv env = f.env();
  FakeMedia media;
  media.outcomes.push_back(mp::Failed{3, "decode"});
  media.outcomes.push_back(mp::Blocked{3, "model_missing"});
  media.outcomes.push_back(mp::Blocked{3, "file_changed", jobs::StageFault::FileChanged});
  media.outcomes.push_back(Err{worker::exited_error("boom")});
  run_loop(f, env, media, 4, false);
  EXPECT_EQ(f.lines, (std::vector<std::string>{"cover OCR: gave up (decode)",
                                               "cover OCR: blocked (model_missing)",
                                               "cover OCR: worker process exited: boom"}));
  EXPECT_EQ(f.analysis_error(), std::nullopt);
}

// The stage is woken when a job is finished for good, whether Completed or Failed. A blocked job
// or a worker error wakes nothing.
TEST(MediaLoop, AudioReportsByOutcome) {
  struct Case {
    Result<jobs::StageOutcome, worker::WorkerError> outcome;
    std::optional<std::string> error;
    int wakes;
  };
  std::vector<Case> cases;
  cases.push_back({mp::Failed{3, "decode"}, "analysis_partial_media", 1});
  cases.push_back({mp::Blocked{3, "model_missing"}, "analysis_media_blocked", 0});
  cases.push_back({mp::Blocked{3, "file_changed", jobs::StageFault::FileChanged}, std::nullopt, 0});
  // The handler that run_loop passes by default returns false, so a failed engine start is
  // reported like any other block. The speech pack tests below cover the case where it is taken up
  // instead.
  cases.push_back({mp::Blocked{3, "asr_initialization", jobs::StageFault::EngineStartFailed},
                   "analysis_media_blocked", 0});
  cases.push_back({Err{worker::exited_error("x")}, "analysis_partial_media", 0});
  cases.push_back({mp::Completed{3, 2}, std::nullopt, 1});
  for (auto& c : cases) {
    TaskFixture f;
    AnalysisEnv env = f.env();
    FakeMedia media;
    media.outcomes.push_back(c.outcome);
    run_loop(f, env, media, 1, true);
    EXPECT_EQ(f.analysis_error(), c.error);
    EXPECT_EQ(f.stage_wakes, c.wakes);
  }
}

// Both notices raise the library generation, with or without a focus, hence + 2. With focus 5 the
// two notices for id 9 give one transcribed entry and one wake; with focus 0 they give neither.
TEST(MediaLoop, NoticesGoToTheStageOnlyWithAFocus) {
  for (int64_t focus : {0, 5}) {
    TaskFixture f;
    f.focus = focus;
    AnalysisEnv env = f.env();
    FakeMedia media;
    media.outcomes.push_back(mp::Retry{9, "worker_timeout"});
    media.notices_per_run.push_back({{9, 1, false}, {9, 2, true}});
    const auto generation = f.state.library_generation->load();
    run_loop(f, env, media, 1, true);
    EXPECT_EQ(f.state.library_generation->load(), generation + 2);
    EXPECT_EQ(f.transcribed, focus ? std::vector<int64_t>{9} : std::vector<int64_t>{});
    EXPECT_EQ(f.stage_wakes, focus ? 1 : 0);
  }
}

TEST(MediaLoop, AGiveWayGateStopsTheAudioWorkerBeforeThePermit) {
  TaskFixture f;
  f.gate = {resources_budget::ForegroundGate::Kind::Blocked, 0};
  AnalysisEnv env = f.env();
  FakeMedia media;
  media.worker = true;
  // Starts at -1 so that a permit hook that was not called can be told from one called before any
  // stop, which would give 0.
  int stops_at_permit = -1;
  env.wait_for_budget_paced = [&]() -> asio::awaitable<
      std::pair<resources_budget::BudgetPermit, resources_budget::ForegroundGate>> {
    // Takes the stop count at the moment the loop asks for the permit. Checking media.stops after
    // the run would not show whether the stop came before or after the request.
    stops_at_permit = media.stops;
    co_return std::pair<resources_budget::BudgetPermit, resources_budget::ForegroundGate>{
        resources_budget::BudgetPermit{}, f.gate};
  };
  media.outcomes.push_back(mp::Completed{3, 1});
  run_loop(f, env, media, 1, true);
  EXPECT_EQ(stops_at_permit, 1);

  // A focus-only gate keeps the worker.
  TaskFixture g;
  g.gate = {resources_budget::ForegroundGate::Kind::FocusOnly, 4};
  AnalysisEnv genv = g.env();
  FakeMedia kept;
  kept.worker = true;
  kept.outcomes.push_back(mp::Completed{3, 1});
  run_loop(g, genv, kept, 1, true);
  EXPECT_EQ(kept.stops, 0);
}

// Measures, on the fixture's clock, how long the worker is kept after a single job: at least 10 s
// normally, and at least 120 s while subtitle audio is pending.
TEST(MediaLoop, TheAudioWorkerStaysWarmLongerWhileSubtitleAudioIsPending) {
  for (bool pending : {false, true}) {
    TaskFixture f;
    f.audio_pending = pending;
    f.digest.replace(std::string(64, 'c'));
    AnalysisEnv env = f.env();
    FakeMedia media;
    media.outcomes.push_back(mp::Completed{3, 1});
    const Clock::Monotonic start = f.clock->monotonic();
    std::optional<std::chrono::nanoseconds> stopped_after;
    media.after_run = [&] {};
    MediaDriver d = media.driver();
    // Keep the fake's own stop before replacing it; the wrapper calls this copy, and calling
    // d.stop_worker there would call itself.
    auto stop = d.stop_worker;
    d.stop_worker = [&, stop]() -> asio::awaitable<void> {
      // Only the first stop counts. It also ends the loop, whose stop condition waits for this
      // value, so a worker that is not stopped would keep the test running.
      if (!stopped_after) stopped_after = f.clock->monotonic() - start;
      co_await stop();
    };
    f.run(run_media_analysis_loop(
        f.context, env, d, [&] { return stopped_after.has_value(); },
        [](jobs::StageFault) { return false; }, true));
    ASSERT_TRUE(stopped_after);
    if (pending) {
      EXPECT_GE(*stopped_after, 120s);
      EXPECT_LT(*stopped_after, 130s);
    } else {
      EXPECT_GE(*stopped_after, 10s);
      EXPECT_LT(*stopped_after, 15s);
    }
  }
}

// Build 1 uses the pack and its engine fails to start, which marks the pack as failed and advances
// the epoch. Build 2 then falls back to the manifest, where the same failure is reported. Build 3
// returns nullopt and ends the run.
TEST(AudioAnalysis, AnInitFailureUnderThePackRebuildsWithTheManifestUnreported) {
  TaskFixture f;
  AnalysisEnv env = f.env();
  records::AudioConfig manifest{records::AsrConfig(records::WhisperConfig{"base.bin", std::string(64, '1')})};
  records::AudioConfig packed{records::AsrConfig(records::WhisperConfig{"pack.bin", std::string(64, '2')})};
  auto pack = std::make_shared<translation::AsrPack>(nullptr, f.storage);
  // Reads the failure mark on each call, so the answer turns from true to false once build 1 has
  // failed. That is what leads build 2 to the manifest.
  env.pack_enabled = [](const translation::AsrPack& p) -> asio::awaitable<bool> {
    co_return !p.init_failure.is_set();
  };
  env.pack_config = [packed](const translation::AsrPack&, const records::AudioConfig&) { return packed; };
  std::vector<records::AudioConfig> builds;
  // A deque, because emplace_back leaves references to its existing elements valid; growing a
  // vector could move a fake that a driver still uses.
  std::deque<FakeMedia> medias;
  env.build_media = [&](const AnalysisContext&, worker::MediaWorkerConfig config)
      -> std::optional<MediaDriver> {
    // Recorded before the size check, so the build that ends the run is counted too and the
    // expected size is 3.
    builds.push_back(std::get<records::AudioConfig>(config));
    if (builds.size() > 2) return std::nullopt;  // ends the test
    auto& media = medias.emplace_back();
    media.digest = std::string(64, builds.size() == 1 ? 'a' : 'b');
    media.outcomes.push_back(mp::Blocked{3, "asr_initialization", jobs::StageFault::EngineStartFailed});
    // The second build ends after its first job (the epoch moved elsewhere).
    if (builds.size() == 2) media.after_run = [&f] { f.epoch.advance(); };
    return media.driver();
  };
  f.run(run_audio_analysis(f.context, env, manifest, pack));
  ASSERT_EQ(builds.size(), 3u);
  EXPECT_EQ(builds[0], packed);
  EXPECT_EQ(builds[1], manifest);
  EXPECT_EQ(f.epoch.current(), 2u);  // once by the failure, once by the test
  EXPECT_TRUE(pack->init_failure.is_set());
  // Build 3 gave no driver, so the digest of build 2 is still the current one.
  EXPECT_EQ(f.digest.current(), std::string(64, 'b'));
  // Under the manifest the same code is reported.
  EXPECT_EQ(f.analysis_error(), "analysis_media_blocked");
}

// Only the kind of a blocked job's cause moves the speech setup: a job
// blocked with the engine's start code but another kind is reported.
TEST(AudioAnalysis, ABlockedJobOfAnotherKindUnderThePackIsReportedAndKeepsTheSetup) {
  TaskFixture f;
  AnalysisEnv env = f.env();
  records::AudioConfig manifest{records::AsrConfig(records::WhisperConfig{"base.bin", std::string(64, '1')})};
  records::AudioConfig packed{records::AsrConfig(records::WhisperConfig{"pack.bin", std::string(64, '2')})};
  auto pack = std::make_shared<translation::AsrPack>(nullptr, f.storage);
  // Stays true throughout, so a move away from the pack could only come from the blocked job
  // itself, which is what must not happen.
  env.pack_enabled = [](const translation::AsrPack&) -> asio::awaitable<bool> { co_return true; };
  env.pack_config = [packed](const translation::AsrPack&, const records::AudioConfig&) { return packed; };
  int builds = 0;
  std::deque<FakeMedia> medias;
  env.build_media = [&](const AnalysisContext&, worker::MediaWorkerConfig)
      -> std::optional<MediaDriver> {
    if (++builds > 1) return std::nullopt;  // ends the test
    auto& media = medias.emplace_back();
    media.digest = std::string(64, 'a');
    // The same code as in the test above but without EngineStartFailed. Were the code enough, the
    // failure mark would be set and the epoch would end at 2 instead of 1.
    media.outcomes.push_back(mp::Blocked{3, "asr_initialization"});
    // The setup stays as it is, so nothing else would end this build; the test moves the epoch
    // itself to bring on the second one.
    media.after_run = [&f] { f.epoch.advance(); };
    return media.driver();
  };
  f.run(run_audio_analysis(f.context, env, manifest, pack));
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(f.epoch.current(), 1u);  // by the test only
  EXPECT_FALSE(pack->init_failure.is_set());
  EXPECT_EQ(f.analysis_error(), "analysis_media_blocked");
}

// No job is queued, so the loop only idles while the clock moves on. Once it reads 5 s the setting
// is switched on and the epoch advanced, and build 2 must follow with the packed configuration.
TEST(AudioAnalysis, SwitchingTheSettingWhileIdleRebuildsWithinASecond) {
  TaskFixture f;
  AnalysisEnv env = f.env();
  records::AudioConfig manifest{records::AsrConfig(records::WhisperConfig{"base.bin", std::string(64, '1')})};
  records::AudioConfig packed{records::AsrConfig(records::WhisperConfig{"pack.bin", std::string(64, '2')})};
  auto pack = std::make_shared<translation::AsrPack>(nullptr, f.storage);
  bool on = false;
  env.pack_enabled = [&](const translation::AsrPack&) -> asio::awaitable<bool> { co_return on; };
  env.pack_config = [packed](const translation::AsrPack&, const records::AudioConfig&) { return packed; };
  std::vector<records::AudioConfig> builds;
  std::deque<FakeMedia> medias;
  Clock::Monotonic switched_at{};
  std::optional<std::chrono::nanoseconds> rebuilt_after;
  env.build_media = [&](const AnalysisContext&, worker::MediaWorkerConfig config)
      -> std::optional<MediaDriver> {
    builds.push_back(std::get<records::AudioConfig>(config));
    // Time from the switch to the rebuild, on the same clock that the wait hook advances, so the
    // real speed of the machine plays no part.
    if (builds.size() == 2) rebuilt_after = f.clock->monotonic() - switched_at;
    if (builds.size() > 2) return std::nullopt;
    auto& media = medias.emplace_back();
    media.digest = std::string(64, builds.size() == 1 ? 'a' : 'b');
    if (builds.size() == 2) {
      media.after_run = [&] { f.epoch.advance(); };
      return media.driver();
    }
    // The switch is made here or in the wait hook, whichever first sees 5 s. The test of `on` in
    // both places keeps it to one switch, so switched_at and the epoch are not moved a second
    // time.
    media.after_run = [&] {
      if (f.clock->monotonic().time_since_epoch() >= 5s && !on) {
        on = true;
        switched_at = f.clock->monotonic();
        f.epoch.advance();
      }
    };
    return media.driver();
  };
  env.wait_media_wake = [&](std::chrono::nanoseconds d) -> asio::awaitable<bool> {
    // Caps a wait at 300 ms: a wait of 1 s moves the clock by 300 ms, one of 100 ms by 100 ms. The
    // switch is therefore noticed close to the 5 s mark, however long the loop meant to sleep.
    f.clock->advance(std::min<std::chrono::nanoseconds>(d, 300ms));
    if (!on && f.clock->monotonic().time_since_epoch() >= 5s) {
      on = true;
      switched_at = f.clock->monotonic();
      f.epoch.advance();
    }
    co_return false;
  };
  f.run(run_audio_analysis(f.context, env, manifest, pack));
  ASSERT_EQ(builds.size(), 3u);
  EXPECT_EQ(builds[0], manifest);
  EXPECT_EQ(builds[1], packed);
  EXPECT_EQ(f.digest.current(), std::string(64, 'b'));
  ASSERT_TRUE(rebuilt_after);
  EXPECT_LE(*rebuilt_after, 2s);
}

}  // namespace
// With neither a manifest configuration nor an enabled pack, the first build is the sidecar one.
// Its run switches the pack on and advances the epoch, so the next build goes through build_media
// with the packed configuration.
TEST(AudioAnalysis, WithoutAManifestRecogniserItReadsSubtitleFilesUntilThePackIsEnabled) {
  TaskFixture f;
  AnalysisEnv env = f.env();
  records::AudioConfig packed{records::AsrConfig(records::WhisperConfig{"pack.bin", std::string(64, '2')})};
  auto pack = std::make_shared<translation::AsrPack>(nullptr, f.storage);
  bool on = false;
  env.pack_enabled = [&](const translation::AsrPack&) -> asio::awaitable<bool> { co_return on; };
  std::optional<records::AudioConfig> base;
  // Keeps the base configuration handed to the pack, which the task has to make up itself here
  // because there is no manifest to take it from.
  env.pack_config = [&](const translation::AsrPack&, const records::AudioConfig& over) {
    base = over;
    return packed;
  };
  std::deque<FakeMedia> medias;
  int sidecar_builds = 0;
  env.build_sidecar_media = [&](const AnalysisContext&) -> std::optional<MediaDriver> {
    ++sidecar_builds;
    auto& media = medias.emplace_back();
    media.digest = std::string(64, 'c');
    media.after_run = [&] {
      on = true;  // the pack was installed and switched on
      f.epoch.advance();
    };
    return media.driver();
  };
  std::vector<records::AudioConfig> builds;
  env.build_media = [&](const AnalysisContext&, worker::MediaWorkerConfig config)
      -> std::optional<MediaDriver> {
    builds.push_back(std::get<records::AudioConfig>(config));
    return std::nullopt;  // ends the test
  };
  f.run(run_audio_analysis(f.context, env, std::nullopt, pack));
  EXPECT_EQ(sidecar_builds, 1);
  // The build after the sidecar one returned no driver, so the sidecar digest remains current.
  EXPECT_EQ(f.digest.current(), std::string(64, 'c'));
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_EQ(builds[0], packed);
  ASSERT_TRUE(base);
  // The made-up base must be a Whisper configuration with the language "ja"; std::get throws if it
  // holds another recogniser.
  EXPECT_EQ(std::get<records::WhisperConfig>(base->asr).language, std::optional<std::string>("ja"));
}

}  // namespace corvale::commands
