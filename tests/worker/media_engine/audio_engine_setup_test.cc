// The speech engine set-up over the scripted opener: device choice, the GPU
// trial marker, the GPU and processor attempts, the fork source, the
// identity and the failures.
#include "worker/media_engine/audio_engine_setup.h"

#include <gtest/gtest.h>

#include "records/failure_text.h"
#include "support/temp_dir.h"
#include "worker/asr_markers/asr_markers.h"
#include "worker/media_engine/fake_asr_engine.h"
#include "worker/media_engine/gpu_trial_guard.h"

namespace corvale::worker {
namespace {

using audio::AudioError;
using audio::WhisperEngineOptions;
using testing::FakeWhisper;

records::AudioConfig whisper_config(std::string revision = "rev-1") {
  records::WhisperConfig w;
  w.model_path = "/models/ggml.bin";
  w.model_sha256 = std::string(64, 'a');
  w.language = "ja";
  w.model_revision = std::move(revision);
  w.license_spdx = "MIT";
  return records::AudioConfig{w};
}

class AudioEngineSetupTest : public ::testing::Test {
 protected:
  corvale::testing::TempDir tmp_;
  std::string marker_ = tmp_ / "gpu-trial";
  FakeWhisper whisper_;
  std::vector<std::string> lines_;
  unsigned processors_ = 8;

  AudioSetupDeps deps() {
    AudioSetupDeps d;
    d.whisper = whisper_.opener();
    d.gpu_trial_marker = [this] { return std::optional<std::string>(marker_); };
    d.logical_processors = [this] { return processors_; };
    d.diagnostic = [this](const std::string& line) { lines_.push_back(line); };
    return d;
  }
  Result<AudioEngine, MediaEngineFailure> configure(const records::AudioConfig& c) {
    return configure_audio_engine(c, deps());
  }
};

const WhisperEngineOptions kGpu{4, true, true};
const WhisperEngineOptions kCpu{4, false, false};

TEST_F(AudioEngineSetupTest, TheProcessorDeviceTouchesNoMarker) {
  std::vector<bool> marker_seen;
  whisper_.during_open = [&](const WhisperEngineOptions&) {
    marker_seen.push_back(marker_file_exists(marker_));
  };
  auto engine = configure(whisper_config());
  ASSERT_TRUE(engine.ok()) << engine.error().message;
  EXPECT_EQ(engine->processor.provider, "cpu");
  EXPECT_EQ(whisper_.opens, (std::vector<WhisperEngineOptions>{kCpu}));
  EXPECT_EQ(marker_seen, (std::vector<bool>{false}));
  EXPECT_FALSE(marker_file_exists(marker_));
  EXPECT_EQ(dynamic_cast<GpuTrialGuard*>(engine->pool->primary.get()), nullptr);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(AudioEngineSetupTest, ALeftoverTrialMarkerGoesStraightToTheProcessor) {
  whisper_.device = "vulkan";
  create_marker_file(marker_);
  auto engine = configure(whisper_config());
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->processor.provider, "cpu");
  EXPECT_EQ(whisper_.opens, (std::vector<WhisperEngineOptions>{kCpu}));
  EXPECT_TRUE(marker_file_exists(marker_));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(AudioEngineSetupTest, AFailingGpuAttemptFallsBackToTheProcessor) {
  struct Case {
    const char* name;
    bool open_fails;
    std::string line;
  } cases[] = {
      {"warm_up fails", false,
       "asr: GPU context or state failed (Whisper model unavailable or invalid: whisper state: "
       "Failed to create a new whisper context.); trying the CPU"},
      {"open fails", true,
       "asr: GPU context or state failed (Whisper model unavailable or invalid: Failed to create "
       "a new whisper context.); trying the CPU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    whisper_ = FakeWhisper{};
    lines_.clear();
    whisper_.device = "gpu-requested";
    if (c.open_fails) {
      whisper_.gpu_open_error = AudioError::model("Failed to create a new whisper context.");
    } else {
      whisper_.gpu->warm_up_error =
          AudioError::model("whisper state: Failed to create a new whisper context.");
    }
    std::vector<bool> marker_seen;
    whisper_.during_open = [&](const WhisperEngineOptions&) {
      marker_seen.push_back(marker_file_exists(marker_));
    };
    auto engine = configure(whisper_config());
    ASSERT_TRUE(engine.ok());
    EXPECT_EQ(engine->processor.provider, "cpu");
    EXPECT_EQ(whisper_.opens, (std::vector<WhisperEngineOptions>{kGpu, kCpu}));
    EXPECT_EQ(marker_seen, (std::vector<bool>{true, false}));  // only around the GPU attempt
    EXPECT_FALSE(marker_file_exists(marker_));
    EXPECT_EQ(lines_, (std::vector<std::string>{c.line}));
    EXPECT_EQ(whisper_.cpu->warm_ups, 0);
  }
}

TEST_F(AudioEngineSetupTest, AGpuSuccessIsGuardedUntilItsFirstGoodRun) {
  whisper_.device = "vulkan";
  auto engine = configure(whisper_config());
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->processor.provider, "vulkan");
  EXPECT_EQ(whisper_.opens, (std::vector<WhisperEngineOptions>{kGpu}));
  EXPECT_EQ(whisper_.gpu->warm_ups, 1);
  EXPECT_FALSE(marker_file_exists(marker_));
  auto* guard = dynamic_cast<GpuTrialGuard*>(engine->pool->primary.get());
  ASSERT_NE(guard, nullptr);
  EXPECT_TRUE(guard->armed());
  ASSERT_NE(engine->pool->fork_source, nullptr);
  EXPECT_EQ(dynamic_cast<GpuTrialGuard*>(engine->pool->fork_source.get()), nullptr);

  std::vector<bool> marker_seen;
  whisper_.gpu->during_run = [&] { marker_seen.push_back(marker_file_exists(marker_)); };
  testing::FakeAsrScript::Run failed = Err{AudioError::inference("Failed to run the decoder.")};
  whisper_.gpu->runs.push_back(std::move(failed));
  EXPECT_FALSE(guard->transcribe(std::vector<float>(160, 0.0f)).ok());
  EXPECT_TRUE(marker_file_exists(marker_));
  EXPECT_TRUE(guard->transcribe(std::vector<float>(160, 0.0f)).ok());
  EXPECT_FALSE(marker_file_exists(marker_));
  EXPECT_TRUE(guard->transcribe(std::vector<float>(160, 0.0f)).ok());
  EXPECT_EQ(marker_seen, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(AudioEngineSetupTest, TheForkSource) {
  auto engine = configure(whisper_config());
  ASSERT_TRUE(engine.ok());
  EXPECT_NE(engine->pool->fork_source, nullptr);
  EXPECT_EQ(whisper_.cpu->forks, 1);

  whisper_ = FakeWhisper{};
  whisper_.cpu->fork_gives_none = true;
  engine = configure(whisper_config());
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->pool->fork_source, nullptr);
  EXPECT_TRUE(lines_.empty());

  whisper_ = FakeWhisper{};
  whisper_.cpu->fork_error = AudioError::model("out of memory");
  engine = configure(whisper_config());
  ASSERT_TRUE(engine.ok());
  EXPECT_NE(engine->pool->primary, nullptr);
  EXPECT_EQ(engine->pool->fork_source, nullptr);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "asr: one chunk at a time (Whisper model unavailable or invalid: out of "
                        "memory)"}));
}

TEST_F(AudioEngineSetupTest, ADummyConfigurationIsRefusedByTheOpener) {
  whisper_.device = "vulkan";
  auto engine = configure(records::AudioConfig{records::AsrDummy{}});
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error(),
            (MediaEngineFailure{"asr_initialization",
                                "invalid audio data/configuration: test ASR is disabled"}));
  EXPECT_EQ(whisper_.device_calls, 0);
  EXPECT_EQ(whisper_.opens, (std::vector<WhisperEngineOptions>{kCpu}));
  EXPECT_FALSE(marker_file_exists(marker_));
}

TEST_F(AudioEngineSetupTest, AProcessorFailureIsCutTo2048Characters) {
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += "é";
  whisper_.cpu_open_error = AudioError::model(long_text);
  auto engine = configure(whisper_config());
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error().code, "asr_initialization");
  EXPECT_EQ(engine.error().message,
            records::cut_failure_text("Whisper model unavailable or invalid: " + long_text));
  EXPECT_EQ(engine.error().message.size(), 38 + (2048 - 38) * 2u);
}

TEST_F(AudioEngineSetupTest, ANonUtf8ModelPathIsAConfigFailure) {
  auto config = whisper_config();
  std::get<records::WhisperConfig>(config.asr).model_path = "/models/\xff.bin";
  auto engine = configure(config);
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error(),
            (MediaEngineFailure{"config", "path contains invalid UTF-8 characters"}));
  EXPECT_TRUE(whisper_.opens.empty());
}

TEST_F(AudioEngineSetupTest, TheIdentityOfTheSpeechEngine) {
  const auto config = whisper_config();
  auto engine = configure(config);
  ASSERT_TRUE(engine.ok());
  const std::string digest = records::recipe_identity_audio(config).value();
  std::string manifest;
  ASSERT_TRUE(records::write_audio_config(config, manifest).ok());
  EXPECT_EQ(engine->processor,
            (records::ProcessorInfo{"asr:" + digest, "whisper", "whisper-multilingual", "rev-1",
                                    std::string(64, 'a'), "MIT", digest, "cpu", "f32", manifest}));
  EXPECT_EQ(configure(config)->processor.id, engine->processor.id);
  EXPECT_NE(configure(whisper_config("rev-2"))->processor.id, engine->processor.id);
}

TEST(AsrDefaultThreads, AtMostFourAndTwoWhenUnknown) {
  const std::pair<unsigned, uint64_t> cases[] = {{0, 2}, {1, 1}, {3, 3}, {4, 4}, {16, 4}};
  for (auto [processors, threads] : cases) {
    EXPECT_EQ(asr_default_threads(processors), threads) << processors;
  }
}

TEST_F(AudioEngineSetupTest, TheThreadCountReachesBothAttempts) {
  processors_ = 0;
  whisper_.device = "vulkan";
  whisper_.gpu_open_error = AudioError::model("no device");
  ASSERT_TRUE(configure(whisper_config()).ok());
  EXPECT_EQ(whisper_.opens,
            (std::vector<WhisperEngineOptions>{{2, true, true}, {2, false, false}}));
}

}  // namespace
}  // namespace corvale::worker
