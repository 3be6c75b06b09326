#include "probes/machine_facts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>

#include "probes/time_limit.h"

namespace corvale::probes {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "probes-test-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

void add_cpu(const fs::path& root, int n, const std::string& package, const std::string& core) {
  auto topo = root / ("cpu" + std::to_string(n)) / "topology";
  write_file(topo / "physical_package_id", package + "\n");
  write_file(topo / "core_id", core + "\n");
}

TEST(MachineFacts, MemoryInMebibytesRoundedDown) {
  struct Case {
    std::optional<uint64_t> bytes;
    std::optional<uint64_t> want_mib;
  } cases[] = {
      {17179869184ULL, 16384},  // 16 GiB
      {1048575, 0},             // one byte short of 1 MiB: 0, present
      {0, 0},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(facts_from_readings(c.bytes, 4).total_memory_mib, c.want_mib);
}

TEST(MachineFacts, ZeroCoresCountAsUnknown) {
  EXPECT_EQ(facts_from_readings(1, 0).physical_cores, std::nullopt);
  EXPECT_EQ(facts_from_readings(1, std::nullopt).physical_cores, std::nullopt);
  EXPECT_EQ(facts_from_readings(1, 8).physical_cores, 8u);
}

TEST(MachineFacts, CountsDistinctPackageCorePairs) {
  TempDir dir;
  // Two packages, two cores each, two threads per core.
  int n = 0;
  for (const char* package : {"0", "1"})
    for (const char* core : {"0", "1"})
      for (int thread = 0; thread < 2; ++thread) add_cpu(dir.path(), n++, package, core);
  // Folders that are not processors, and an offline processor without topology.
  fs::create_directories(dir.path() / "cpufreq");
  fs::create_directories(dir.path() / "cpuidle");
  fs::create_directories(dir.path() / "cpu99");
  write_file(dir.path() / "online", "0-7\n");
  EXPECT_EQ(count_physical_cores(dir.path()), 4u);
}

TEST(MachineFacts, UnknownPackageIdStillCounts) {
  TempDir dir;
  add_cpu(dir.path(), 0, "-1", "0");
  add_cpu(dir.path(), 1, "-1", "1");
  EXPECT_EQ(count_physical_cores(dir.path()), 2u);
}

TEST(MachineFacts, NoTopologyIsUnknown) {
  TempDir dir;
  EXPECT_EQ(count_physical_cores(dir.path()), std::nullopt);
  EXPECT_EQ(count_physical_cores(dir.path() / "missing"), std::nullopt);
  add_cpu(dir.path(), 0, "zero", "0");
  EXPECT_EQ(count_physical_cores(dir.path()), std::nullopt);
}

TEST(MachineFacts, ThisMachineHasMemory) {
  // The real probe: sysconf always knows the memory size on Linux.
  auto facts = probe_memory_and_cores(std::chrono::seconds(60));
  ASSERT_TRUE(facts.total_memory_mib.has_value());
  EXPECT_GT(*facts.total_memory_mib, 0u);
  EXPECT_EQ(machine_facts(), machine_facts());
}

TEST(TimeLimit, OverrunningReadingIsUnknownAndNobodyWaits) {
  // The reading blocks until the test lets it go; the caller gives up at the
  // limit and gets nothing, and the reading's late answer goes nowhere.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> gate = release->get_future().share();
  auto finished = std::make_shared<std::promise<void>>();
  std::optional<int> got = run_with_time_limit<int>(
      [gate, finished] {
        gate.wait();
        finished->set_value();
        return 7;
      },
      std::chrono::milliseconds(1));
  EXPECT_EQ(got, std::nullopt);
  auto done = finished->get_future();
  release->set_value();
  done.wait();
}

TEST(TimeLimit, FinishedReadingAndFailingReading) {
  EXPECT_EQ(run_with_time_limit<int>([] { return 3; }, std::chrono::seconds(60)), 3);
  EXPECT_EQ(run_with_time_limit<int>([]() -> int { throw std::runtime_error("x"); },
                                     std::chrono::seconds(60)),
            std::nullopt);
}

}  // namespace
}  // namespace corvale::probes
