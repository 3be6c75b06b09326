// The service task over a real catalogue with a recording host: its start
// (configuration, the cell) and what the loop does after each kind of pass.
// The loop never ends by itself: the stand-in sleep ends it after a given
// number of pauses by throwing.
#include "services/semantic/service_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "runner_catalogue.h"
#include "support/await_task.h"
#include "support/files.h"

namespace corvale::semantic_service::testing {
namespace {

using namespace ::corvale::services::semantic;

using corvale::testing::await_on_runtime;

struct EndLoop {};

const char* const kValidConfig =
    R"({"vision_path":"vision.onnx","text_path":"text.onnx","tokenizer_path":"tokenizer.json",)"
    R"("runtime_path":"libonnxruntime.so.1","vision_sha256":"aa11","text_sha256":"bb22",)"
    R"("tokenizer_sha256":"cc33","revision":"r1","license_spdx":"Apache-2.0"})";

class ServiceTaskTest : public RunnerCatalogue {
 protected:
  void SetUp() override {
    RunnerCatalogue::SetUp();
    config_path_ = dir_ / "semantic.json";
    corvale::testing::write_file(config_path_, kValidConfig);
  }

  void log(std::string line) {
    std::lock_guard lock(mu_);
    log_.push_back(std::move(line));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return log_;
  }
  int count(const std::string& line) {
    int n = 0;
    for (const std::string& l : lines()) n += l == line;
    return n;
  }

  SemanticServiceHost host() {
    return SemanticServiceHost{
        .storage = storage(),
        .cell = cell_,
        .publish_library_progress = [this] { log("publish"); },
        .report_analysis_error = [this](std::string_view code) {
          log("report " + std::string(code));
        },
        .foreground_active = [this] { return hold_.load(); },
        .energy_saver_on =
            [this] {
              log("saver?");
              return saver_.load();
            },
        .low_memory_budget = [this] { return low_memory_.load(); },
        .start_power_probe = [this] { log("probe"); },
    };
  }

  // The loop ends with the `passes`-th pause.
  ServiceEnv env(int passes) {
    ServiceEnv e;
    e.pass = pass_env();
    e.pass.foreground_active = [] { return false; };  // the host's replaces it
    e.sleep = [this, passes](std::chrono::nanoseconds d) -> asio::awaitable<void> {
      log("sleep " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()));
      if (count("sleep 1") + count("sleep 5") >= passes) throw EndLoop{};
      co_return;
    };
    e.stop_model_process = [this](worker::SemanticService&) -> asio::awaitable<void> {
      log("stop");
      co_return;
    };
    return e;
  }

  // Runs the task; true when it ended by itself (not through the sleep).
  bool run(int passes) {
    try {
      await_on_runtime(run_semantic_service(host(), config_path_, dir_ / "vectors", env(passes)));
      return true;
    } catch (const EndLoop&) {
      return false;
    }
  }

  std::string config_path_;
  std::shared_ptr<SemanticServiceCell> cell_ = std::make_shared<SemanticServiceCell>();
  std::atomic<bool> saver_{false};
  std::atomic<bool> low_memory_{false};
  std::mutex mu_;
  std::vector<std::string> log_;
};

// A configuration that cannot be loaded: one report, the cell stays empty
// and is marked missing (the search commands say a model pack is needed
// instead of asking to wait), the task ends.
TEST_F(ServiceTaskTest, BadConfigurationReportsOnceAndEnds) {
  const std::string bodies[] = {"{", R"({"vision_path":5})", ""};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    corvale::testing::write_file(config_path_, body);
    {
      std::lock_guard lock(mu_);
      log_.clear();
    }
    EXPECT_TRUE(run(1));
    EXPECT_EQ(lines(), (std::vector<std::string>{"report analysis_semantic_config"}));
    EXPECT_EQ(cell_->get(), nullptr);
    EXPECT_TRUE(cell_->missing());
  }
}

// No configuration file: the optional pack is not installed, which is no
// alarm. Nothing is reported; the cell is marked missing, so the search
// commands say a pack is needed.
TEST_F(ServiceTaskTest, AnUninstalledPackIsMissingWithoutAReport) {
  std::filesystem::remove(config_path_);
  EXPECT_TRUE(run(1));
  EXPECT_EQ(lines(), std::vector<std::string>{});
  EXPECT_EQ(cell_->get(), nullptr);
  EXPECT_TRUE(cell_->missing());
}

TEST_F(ServiceTaskTest, LoadedServiceIsPublishedInTheCell) {
  EXPECT_FALSE(run(1));
  auto service = cell_->get();
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(cell_->missing());
  EXPECT_EQ(service->config.vision_path, dir_ / "vision.onnx");
  EXPECT_EQ(service->vectors_folder, dir_ / "vectors");
  EXPECT_EQ(service->model_executable, std::nullopt);
}

TEST_F(ServiceTaskTest, SecondServiceEndsSilently) {
  ASSERT_TRUE(cell_->set(service_));
  EXPECT_TRUE(run(1));
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(cell_->get(), service_);
}

TEST_F(ServiceTaskTest, PowerProbeStartsBeforeTheFirstPowerRead) {
  EXPECT_FALSE(run(2));
  const std::vector<std::string> l = lines();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.front(), "probe");
  EXPECT_EQ(count("probe"), 1);
}

// What follows two passes of each kind, on each kind of machine.
TEST_F(ServiceTaskTest, EachOutcomeAndMachine) {
  struct Case {
    const char* name;
    bool auto_tag;
    int images;
    bool sync_fails;
    bool hold;
    bool saver;
    bool low_memory;
    int publishes;
    int reports;
    int stops;
    const char* pause;
  };
  const Case cases[] = {
      {"idle", false, 0, false, false, false, false, 0, 0, 2, "sleep 1"},
      {"idle, energy saver", false, 0, false, false, true, false, 0, 0, 4, "sleep 5"},
      {"idle, foreground hold", true, 2, false, true, false, false, 0, 0, 2, "sleep 1"},
      {"done", true, 2, false, false, false, false, 2, 0, 0, "sleep 1"},
      {"done, low memory", true, 2, false, false, false, true, 2, 0, 2, "sleep 1"},
      {"done, energy saver", true, 2, false, false, true, false, 2, 0, 2, "sleep 5"},
      {"failed", true, 0, true, false, false, false, 0, 2, 0, "sleep 1"},
      {"failed, low memory", true, 0, true, false, false, true, 0, 2, 2, "sleep 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM job; DELETE FROM file_entry; DELETE FROM media_item");
    cell_ = std::make_shared<SemanticServiceCell>();
    {
      std::lock_guard lock(mu_);
      log_.clear();
    }
    auto_tag(c.auto_tag);
    for (int i = 0; i < c.images; ++i) add_file("image");
    fakes_.sync_answer = c.sync_fails ? Result<void, std::string>(Err{std::string("no table")})
                                      : Result<void, std::string>();
    hold_ = c.hold;
    saver_ = c.saver;
    low_memory_ = c.low_memory;
    EXPECT_FALSE(run(2));
    EXPECT_EQ(count("publish"), c.publishes);
    EXPECT_EQ(count("report analysis_partial_semantic"), c.reports);
    EXPECT_EQ(count("stop"), c.stops);
    EXPECT_EQ(count(c.pause), 2);
    if (c.hold) {
      EXPECT_EQ(query("SELECT count(*) FROM job"), 0);
    }
  }
}

}  // namespace
}  // namespace corvale::semantic_service::testing
