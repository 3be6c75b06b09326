#include "audio/whisper/whisper_config_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "audio/whisper/fake_whisper_backend.h"
#include "audio/whisper/null_whisper_backend.h"
#include "audio/whisper/whisper_engine.h"
#include "support/files.h"
#include "support/hash_oracles.h"
#include "support/temp_dir.h"

namespace corvale::audio {
namespace {

using records::AsrConfig;
using records::WhisperConfig;

class WhisperConfigCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    model_path_ = dir_ / "model.bin";
    corvale::testing::write_file(model_path_, "not really a model");
    digest_ = corvale::testing::tool_digest_of_file("sha256sum", model_path_);
    backend_ = std::make_shared<testing::FakeWhisperBackend>();
  }

  WhisperConfig config() const {
    WhisperConfig c;
    c.model_path = model_path_;
    c.model_sha256 = digest_;
    c.language = "ja";
    c.model_revision = "r1";
    c.license_spdx = "MIT";
    return c;
  }

  WhisperOpenDeps deps() {
    return {backend_,
            [this] {
              ++device_calls_;
              return WhisperDevice{2, kWhisperDeviceGpuRequested};
            },
            [this](WhisperBackend&) { ++logging_calls_; }};
  }

  Result<std::unique_ptr<AsrEngine>, AudioError> check(const AsrConfig& c,
                                                       WhisperEngineOptions o = {}) {
    return check_whisper_config(c, o, deps());
  }

  std::string failure(const AsrConfig& c, WhisperEngineOptions o = {}) {
    auto r = check(c, o);
    return r.ok() ? std::string("(ok)") : to_string(r.error());
  }

  corvale::testing::TempDir dir_;
  std::string model_path_;
  std::string digest_;
  std::shared_ptr<testing::FakeWhisperBackend> backend_;
  int device_calls_ = 0;
  int logging_calls_ = 0;
};

TEST_F(WhisperConfigCheck, RefusesEachFieldInOrder) {
  const std::string invalid = "invalid audio data/configuration: ";
  const std::string model = "Whisper model unavailable or invalid: ";
  EXPECT_EQ(failure(records::AsrDummy{}), invalid + "test ASR is disabled");
  EXPECT_EQ(logging_calls_, 0);  // the Dummy refusal comes before the logging latch

  struct Case {
    const char* name;
    void (*edit)(WhisperConfig&);
    std::string expected;
  };
  const Case cases[] = {
      {"empty revision", [](WhisperConfig& c) { c.model_revision.clear(); },
       invalid + "model revision and license required"},
      {"empty licence", [](WhisperConfig& c) { c.license_spdx.clear(); },
       invalid + "model revision and license required"},
      {"unknown language before bad decoding",
       [](WhisperConfig& c) {
         c.language = "klingon";
         c.decoding.beam_size = 0;
       },
       invalid + "unknown Whisper language"},
      {"language with NUL", [](WhisperConfig& c) { c.language = std::string("ja\0", 3); },
       invalid + "unknown Whisper language"},
      {"beam 0", [](WhisperConfig& c) { c.decoding.beam_size = 0; },
       invalid + "invalid Whisper decoding settings"},
      {"beam 9", [](WhisperConfig& c) { c.decoding.beam_size = 9; },
       invalid + "invalid Whisper decoding settings"},
      {"beam 1", [](WhisperConfig& c) { c.decoding.beam_size = 1; }, "(ok)"},
      {"beam 8", [](WhisperConfig& c) { c.decoding.beam_size = 8; }, "(ok)"},
      {"no speech 1.0", [](WhisperConfig& c) { c.decoding.no_speech_thold = 1.0f; }, "(ok)"},
      {"no speech 1.0001", [](WhisperConfig& c) { c.decoding.no_speech_thold = 1.0001f; },
       invalid + "invalid Whisper decoding settings"},
      {"no speech NaN",
       [](WhisperConfig& c) { c.decoding.no_speech_thold = std::numeric_limits<float>::quiet_NaN(); },
       invalid + "invalid Whisper decoding settings"},
      {"no speech -0.1", [](WhisperConfig& c) { c.decoding.no_speech_thold = -0.1f; },
       invalid + "invalid Whisper decoding settings"},
      {"entropy 10", [](WhisperConfig& c) { c.decoding.entropy_thold = 10.0f; }, "(ok)"},
      {"entropy 10.01", [](WhisperConfig& c) { c.decoding.entropy_thold = 10.01f; },
       invalid + "invalid Whisper decoding settings"},
      {"logprob -1000", [](WhisperConfig& c) { c.decoding.logprob_thold = -1000.0f; }, "(ok)"},
      {"logprob infinity",
       [](WhisperConfig& c) { c.decoding.logprob_thold = std::numeric_limits<float>::infinity(); },
       invalid + "invalid Whisper decoding settings"},
      {"logprob -infinity",
       [](WhisperConfig& c) { c.decoding.logprob_thold = -std::numeric_limits<float>::infinity(); },
       invalid + "invalid Whisper decoding settings"},
      {"temperature 1", [](WhisperConfig& c) { c.decoding.temperature_inc = 1.0f; }, "(ok)"},
      {"temperature infinity",
       [](WhisperConfig& c) { c.decoding.temperature_inc = std::numeric_limits<float>::infinity(); },
       invalid + "invalid Whisper decoding settings"},
      {"prompt 1024", [](WhisperConfig& c) { c.decoding.initial_prompt = std::string(1024, 'a'); },
       "(ok)"},
      {"prompt 1025", [](WhisperConfig& c) { c.decoding.initial_prompt = std::string(1025, 'a'); },
       invalid + "invalid Whisper decoding settings"},
      {"prompt with NUL",
       [](WhisperConfig& c) { c.decoding.initial_prompt = std::string("a\0b", 3); },
       invalid + "invalid Whisper decoding settings"},
      {"no language", [](WhisperConfig& c) { c.language.reset(); }, "(ok)"},
      {"wrong digest", [](WhisperConfig& c) { c.model_sha256 = std::string(64, '0'); },
       ""},  // filled below: names the path
      {"upper-case digest",
       [](WhisperConfig& c) {
         for (char& ch : c.model_sha256) ch = static_cast<char>(std::toupper(ch));
       },
       "(ok)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhisperConfig cfg = config();
    c.edit(cfg);
    const std::string expected =
        c.expected.empty() ? model + "model pack integrity mismatch: " + model_path_ : c.expected;
    EXPECT_EQ(failure(cfg), expected);
  }
  EXPECT_EQ(backend_->loads, backend_->releases);  // every engine built here has gone
}

TEST_F(WhisperConfigCheck, AModelThatIsNoRegularFileIsNeverRead) {
  // A device or a FIFO is never hashed (nor waited on): only a regular file.
  const std::string fifo = dir_ / "fifo.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo}) {
    WhisperConfig odd = config();
    odd.model_path = path;
    EXPECT_EQ(failure(odd), "Whisper model unavailable or invalid: model pack unavailable: " +
                                path + ": not a regular file");
  }
  EXPECT_EQ(backend_->load_params.size(), 0u);
}

TEST_F(WhisperConfigCheck, ModelFileAndLoadFailures) {
  WhisperConfig missing = config();
  missing.model_path = dir_ / "absent.bin";
  EXPECT_EQ(failure(missing), "Whisper model unavailable or invalid: model pack unavailable: " +
                                  missing.model_path + ": No such file or directory");
  EXPECT_EQ(backend_->load_params.size(), 0u);  // nothing was loaded

  backend_->fail_load = true;
  EXPECT_EQ(failure(config()),
            "Whisper model unavailable or invalid: Failed to create a new whisper context.");
  backend_->fail_load = false;

  backend_->vocab = 51'864;
  WhisperConfig english = config();
  english.language = "en";
  EXPECT_EQ(failure(english),
            "Whisper model unavailable or invalid: a multilingual model is required for Japanese");
  EXPECT_EQ(backend_->loads, 1);
  EXPECT_EQ(backend_->releases, 1);  // the refused model is released
  EXPECT_EQ(logging_calls_, 3);
}

TEST_F(WhisperConfigCheck, ContextParametersAndThreads) {
  ASSERT_TRUE(check(config(), {.threads = 0, .use_gpu = false, .flash_attn = false}).ok());
  EXPECT_EQ(device_calls_, 0);
  auto gpu = check(config(), {.threads = 100, .use_gpu = true, .flash_attn = true});
  ASSERT_TRUE(gpu.ok());
  EXPECT_EQ(device_calls_, 1);
  ASSERT_EQ(backend_->load_params.size(), 2u);
  EXPECT_EQ(backend_->load_params[0], (WhisperContextParams{false, false, 0}));
  EXPECT_EQ(backend_->load_params[1], (WhisperContextParams{true, true, 2}));
  EXPECT_EQ(dynamic_cast<WhisperEngine&>(**gpu).threads(), 64u);
  auto one = check(config(), {.threads = 0});
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(dynamic_cast<WhisperEngine&>(**one).threads(), 1u);
  EXPECT_FALSE(dynamic_cast<WhisperEngine&>(**one).has_state());
}

TEST_F(WhisperConfigCheck, GpuWithoutADeviceGetsIndexZero) {
  WhisperOpenDeps d = deps();
  d.device = [] { return WhisperDevice{std::nullopt, kWhisperDeviceCpu}; };
  ASSERT_TRUE(check_whisper_config(config(), {.threads = 2, .use_gpu = true}, d).ok());
  EXPECT_EQ(backend_->load_params.back(), (WhisperContextParams{true, false, 0}));
}

TEST_F(WhisperConfigCheck, NullBackendFailsAtTheLoad) {
  WhisperOpenDeps d = deps();
  d.backend = std::make_shared<NullWhisperBackend>();
  auto r = check_whisper_config(config(), {.threads = 2}, d);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()),
            "Whisper model unavailable or invalid: Failed to create a new whisper context.");
}

}  // namespace
}  // namespace corvale::audio
