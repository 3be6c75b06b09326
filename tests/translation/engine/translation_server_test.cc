// The server process against the scripted stand-in: the argument table, the
// device choice, faults while loading, the readiness wait, releasing, and the
// clean-up of a server left behind.
#include "translation/engine/translation_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/clock.h"
#include "support/scoped_env.h"
#include "translation/engine/server_fixture.h"

namespace corvale::translation {
namespace {

using corvale::testing::ScopedEnv;
using namespace testing_support;
using namespace std::chrono_literals;

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

std::vector<std::string> tail(const std::vector<std::string>& v, size_t from) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.end()};
}

class TranslationServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(pack_ / "model.gguf", "weights");
    // The model text is passed again so that the recorded size and digest fit the file written
    // above; start() would be refused otherwise.
    config_ = pack_config(pack_.path(), stand_in_.program(), "model.gguf", "weights");
    options_.picker = &picker_;
    options_.waits.poll_interval = 20ms;
  }

  Result<std::unique_ptr<TranslationServer>, EngineFailure> start() {
    return start_translation_engine(config_, false, options_);
  }
  // The runs that were to load a model; runs that just list devices are logged under the same tag
  // and are left out.
  std::vector<std::vector<std::string>> starts() {
    std::vector<std::vector<std::string>> out;
    for (auto& a : stand_in_.logged("ARGV"))
      if (a != std::vector<std::string>{"--list-devices"}) out.push_back(a);
    return out;
  }

  TempDir pack_;
  StandIn stand_in_;
  // Keeps its choice between starts, so it has to live as long as the test; options_ points to it.
  TranslationDevicePicker picker_;
  EngineStartOptions options_;
  records::EngineConfig config_;
};

TEST_F(TranslationServerTest, ForcedDeviceArgumentTablesOfBothAttempts) {
  ScopedEnv device("QUILLORY_TRANSLATE_DEVICE", "Vulkan1");
  stand_in_.scenario("exit_codes=1\n");  // the GPU attempt dies, the processor one runs
  auto engine = start();
  ASSERT_TRUE(engine) << engine.error().message;
  EXPECT_FALSE(engine.value()->gpu());
  EXPECT_EQ(engine.value()->parallel(), 8u);

  const auto runs = stand_in_.logged("ARGV");
  ASSERT_EQ(runs.size(), 2u) << "--list-devices must not run";
  const auto& gpu = runs[0];
  // Other checks rely on these positions: 5 is the port, 7 the value of "--parallel", 12
  // "--n-gpu-layers", 18 "--poll" and 20 "--device". That makes 22 entries with a device, 20
  // without one and 18 on the processor.
  ASSERT_EQ(gpu.size(), 22u);
  // The port is not known beforehand, so gpu[5] is compared with itself here and checked to be
  // above zero below. The context size gives each parallel slot 1024: 16 * 1024 = 16384 here, 8 *
  // 1024 = 8192 on the processor.
  EXPECT_EQ(tail(gpu, 0), (std::vector<std::string>{
                              "--model", pack_ / "model.gguf", "--host", "127.0.0.1", "--port",
                              gpu[5], "--parallel", "16", "--ctx-size", "16384", "--threads", "1",
                              "--n-gpu-layers", "99", "--no-webui", "--log-disable", "--cache-ram",
                              "0", "--poll", "0", "--device", "Vulkan1"}));
  EXPECT_GT(std::stoul(gpu[5]), 0u);
  const auto& cpu = runs[1];
  EXPECT_EQ(tail(cpu, 6), (std::vector<std::string>{"--parallel", "8", "--ctx-size", "8192",
                                                      "--threads", "1", "--n-gpu-layers", "0",
                                                      "--no-webui", "--log-disable", "--cache-ram",
                                                      "0"}));
  // The engine reports the port of the attempt that survived, not of the first one.
  EXPECT_EQ(std::to_string(engine.value()->port()), cpu[5]);
}

TEST_F(TranslationServerTest, QuietModeAndFixedThreadsOnBothAttempts) {
  ScopedEnv device("QUILLORY_TRANSLATE_DEVICE", "");
  stand_in_.scenario("exit_codes=1 1\n");
  // Quiet mode lowers both attempts to 2 slots, where they otherwise have 16 and 8, and the
  // context follows: 2 * 1024 = 2048.
  config_.quiet = true;
  config_.threads = 6;
  ASSERT_FALSE(start());
  const auto runs = starts();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(tail(runs[0], 6),
            (std::vector<std::string>{"--parallel", "2", "--ctx-size", "2048", "--threads", "6",
                                      "--n-gpu-layers", "99", "--no-webui", "--log-disable",
                                      "--cache-ram", "0", "--poll", "0", "--device", ""}));
  EXPECT_EQ(tail(runs[1], 6),
            (std::vector<std::string>{"--parallel", "2", "--ctx-size", "2048", "--threads", "6",
                                      "--n-gpu-layers", "0", "--no-webui", "--log-disable",
                                      "--cache-ram", "0", "--poll", "0"}));
}

TEST(ChooseTranslationDevice, LargestDiscreteGpuLaterOnTies) {
  const auto listing = choose_translation_device(
      "Available devices:\n"
      "  Vulkan0: Intel(R) UHD Graphics (65536 MiB, 60000 MiB free)\n"
      "  Vulkan1: NVIDIA GeForce RTX 3060 (12288 MiB, 11000 MiB free)\n"
      "  Vulkan2: AMD Radeon RX 6600 (12288 MiB, 12000 MiB free)\n"
      "  Vulkan3: NVIDIA Quadro P400 (2048 MiB, 2000 MiB free)\n");
  // Vulkan0 has the most memory but does not count as discrete. Vulkan1 and Vulkan2 tie at 12288
  // MiB in total, so the later one wins. The count covers all four lines, chosen or not.
  EXPECT_EQ(listing, (DeviceListing{4, "Vulkan2"}));
  EXPECT_EQ(choose_translation_device("Vulkan0: Intel(R) Arc(TM) A770 (16384 MiB, 1 MiB free)\n"),
            (DeviceListing{1, "Vulkan0"}));
  // Counted but not chosen. The start tells this from an empty listing: a count above zero still
  // gets a GPU attempt, without "--device", while a count of zero skips it.
  EXPECT_EQ(choose_translation_device("Vulkan0: llvmpipe (1024 MiB, 1 MiB free)\n"),
            (DeviceListing{1, std::nullopt}));
  EXPECT_EQ(choose_translation_device("Available devices:\n  (none)\n"), (DeviceListing{}));
}

TEST_F(TranslationServerTest, ListedDeviceIsPickedOnceAndPassed) {
  // Four exit codes for four loading runs: GPU and processor in each of two starts. The listing
  // run uses none up.
  stand_in_.scenario(
      "exit_codes=1 1 1 1\n"
      "device=  Vulkan0: NVIDIA GeForce GTX 1650 (4096 MiB, 4000 MiB free)\n"
      "device=  Vulkan1: NVIDIA GeForce RTX 4070 (4096 MiB, 4000 MiB free)\n");
  ASSERT_FALSE(start());
  ASSERT_FALSE(start());
  const auto all = stand_in_.logged("ARGV");
  // One listing, then GPU, processor, GPU, processor: the second start reuses the picker's choice
  // instead of listing again. Both devices have 4096 MiB, so the later one is passed.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], std::vector<std::string>{"--list-devices"});
  EXPECT_EQ(tail(all[1], 20), (std::vector<std::string>{"--device", "Vulkan1"}));
  EXPECT_EQ(all[2].size(), 18u);  // the processor attempt: no --poll, no --device
  EXPECT_EQ(tail(all[3], 20), (std::vector<std::string>{"--device", "Vulkan1"}));
}

TEST_F(TranslationServerTest, DeviceWithoutVendorWordStillGetsTheGpuAttemptWithoutDevice) {
  stand_in_.scenario("exit_codes=1 1\ndevice=Vulkan0: Mesa llvmpipe (8192 MiB, 1 MiB free)\n");
  ASSERT_FALSE(start());
  const auto runs = starts();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(tail(runs[0], 12), (std::vector<std::string>{"--n-gpu-layers", "99", "--no-webui",
                                                           "--log-disable", "--cache-ram", "0",
                                                           "--poll", "0"}));
}

TEST_F(TranslationServerTest, NoListedDeviceSkipsTheGpuAttempt) {
  stand_in_.scenario("");
  auto engine = start();
  ASSERT_TRUE(engine) << engine.error().message;
  EXPECT_FALSE(engine.value()->gpu());
  const auto runs = starts();
  ASSERT_EQ(runs.size(), 1u);
  // Index 7 is the value of "--parallel"; 8 belongs to the processor attempt, where a GPU attempt
  // would have 16.
  EXPECT_EQ(runs[0][7], "8");
}

TEST_F(TranslationServerTest, ExitWhileLoadingReportsTheGpuFailure) {
  ScopedEnv device("QUILLORY_TRANSLATE_DEVICE", "Vulkan0");
  stand_in_.scenario("exit_codes=3 5\n");
  auto engine = start();
  ASSERT_FALSE(engine);
  // Both attempts failed, the GPU one with 3 and the processor one with 5. The first failure is
  // the one reported.
  EXPECT_EQ(engine.error(), (EngineFailure{"runtime_failed",
                                           "translation server exited while loading (exit code: 3)"}));
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_FALSE(corvale::testing::present(pack_ / "server.pid"));
}

TEST_F(TranslationServerTest, DeathBySignalCountsAs128PlusTheSignal) {
  ScopedEnv device("QUILLORY_TRANSLATE_DEVICE", "Vulkan0");
  stand_in_.scenario("load_signal=11\n");
  auto engine = start();
  ASSERT_FALSE(engine);
  // 128 + 11 = 139, the way a shell reports a process ended by signal 11.
  EXPECT_EQ(engine.error().message, "translation server exited while loading (exit code: 139)");
}

TEST_F(TranslationServerTest, WaitsThroughLoadingAnswers) {
  stand_in_.scenario("health_503_ms=400\n");
  // Returns once the server has stopped answering 503, so the request sent straight after it gets
  // 200 without a wait of its own.
  auto engine = launch_translation_server(config_, false, options_);
  ASSERT_TRUE(engine) << engine.error().message;
  auto health = engine.value()->request("GET", "/health", "", 2);
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST_F(TranslationServerTest, NeverReadyFailsJustAfterTheDeadlineAndStopsTheServer) {
  stand_in_.scenario("health_503_ms=-1\n");
  auto clock = std::make_shared<ManualClock>();
  int sleeps = 0;
  options_.waits.clock = clock;
  options_.waits.poll_interval = 200ms;
  // Takes the place of the real wait: time moves just by what is slept, so three minutes pass at
  // once. Without the advance the deadline would never come.
  options_.waits.sleep = [&](std::chrono::milliseconds d) {
    ++sleeps;
    clock->advance(d);
  };
  auto engine = launch_translation_server(config_, false, options_);
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error(),
            (EngineFailure{"runtime_failed", "translation server did not become ready"}));
  // Polls at 0, 0.2, ... 180.0 s (exactly 180 s still waits) and 180.2 s.
  EXPECT_EQ(sleeps, 901);
  EXPECT_FALSE(corvale::testing::present(pack_ / "server.pid"));
}

TEST_F(TranslationServerTest, ReleasingKillsAServerThatIgnoresSignals) {
  stand_in_.scenario("ignore_signals=1\n");
  auto engine = start();
  ASSERT_TRUE(engine) << engine.error().message;
  const pid_t pid = engine.value()->pid();
  EXPECT_EQ(read_file(pack_ / "server.pid"), std::to_string(pid));
  engine.value().reset();
  // Takes both a signal that cannot be ignored and a wait for the child, as an ended process that
  // nobody has collected would still look alive.
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(corvale::testing::present(pack_ / "server.pid"));
}

TEST_F(TranslationServerTest, RefusalsBeforeAnyStart) {
  config_.dummy = true;
  EXPECT_EQ(start_translation_engine(config_, true, options_).error(),
            (EngineFailure{"test_disabled", "fixture translator requires a debug --test-worker"}));
  config_.dummy = false;

  config_.runtime_path = pack_.path();  // a folder
  EXPECT_EQ(start().error(), (EngineFailure{"runtime_missing", pack_.path()}));
  config_.runtime_path = pack_ / "missing";
  EXPECT_EQ(start().error(), (EngineFailure{"runtime_missing", pack_ / "missing"}));

  config_.runtime_path = stand_in_.program();
  // Same length as "weights", so the digest has to tell them apart, not the size.
  write_file(pack_ / "model.gguf", "WEIGHTS");
  EXPECT_EQ(start().error().code, "model_integrity");
  // Neither a device listing nor a loading run was started: the file checks come before both.
  EXPECT_TRUE(stand_in_.logged("ARGV").empty());
}

TEST_F(TranslationServerTest, StaleServerFileIsHandledByWhatItNames) {
  const std::string pid_file = pack_ / "server.pid";
  // Another program under the id: left running, the file goes.
  SpawnSpec sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"30"};
  auto other = Child::spawn(sleeper);
  ASSERT_TRUE(other);
  // White space around the number is accepted, and so is the leading plus sign used further down.
  write_file(pid_file, " " + std::to_string(other->pid()) + "\n");
  kill_stale_translation_server(pack_.path());
  EXPECT_FALSE(other->has_exited());
  EXPECT_FALSE(corvale::testing::present(pid_file));

  // A leftover server: ended.
  SpawnSpec server;
  server.program = stand_in_.program();
  server.args = {"--port", "0"};
  auto left = Child::spawn(server);
  ASSERT_TRUE(left);
  write_file(pid_file, "+" + std::to_string(left->pid()));
  kill_stale_translation_server(pack_.path());
  auto st = left->wait_for(5s);
  ASSERT_TRUE(st && st->has_value());
  EXPECT_EQ((*st)->signal, SIGKILL);
  EXPECT_FALSE(corvale::testing::present(pid_file));

  // Unreadable numbers leave the file alone.
  for (const char* text : {"12a", "", "-5", "4294967296"}) {
    // Read loosely, -5 would name a process group, and 4294967296 (2^32) would become 0 in 32
    // bits, which kill() takes as the caller's own group.
    write_file(pid_file, text);
    kill_stale_translation_server(pack_.path());
    EXPECT_TRUE(corvale::testing::present(pid_file)) << text;
  }
  // With no folder there is no leftover server to end; the call just has to return.
  kill_stale_translation_server(pack_ / "no-such-folder");
}

}  // namespace
}  // namespace corvale::translation
