#include "probes/machine_facts.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "probes/time_limit.h"

namespace corvale::probes {
namespace {

constexpr uint64_t kMiB = 1048576;

// A topology id; some kernels write -1 for an unknown package.
std::optional<int64_t> read_id_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  int64_t value = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (ec != std::errc() || end != line.data() + line.size() || line.empty()) return std::nullopt;
  return value;
}

bool is_cpu_folder_name(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "cpu") != 0) return false;
  for (size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

MachineFacts facts_from_readings(std::optional<uint64_t> memory_bytes,
                                 std::optional<uint64_t> cores) {
  MachineFacts facts;
  if (memory_bytes) facts.total_memory_mib = *memory_bytes / kMiB;
  if (cores && *cores != 0) facts.physical_cores = *cores;
  return facts;
}

std::optional<uint64_t> read_physical_memory_bytes() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages < 0 || page_size <= 0) return std::nullopt;
  uint64_t p = static_cast<uint64_t>(pages);
  uint64_t s = static_cast<uint64_t>(page_size);
  if (p != 0 && s > UINT64_MAX / p) return std::nullopt;
  return p * s;
}

std::optional<uint64_t> count_physical_cores(const std::filesystem::path& cpu_root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(cpu_root, ec), end;
  if (ec) return std::nullopt;
  std::set<std::pair<int64_t, int64_t>> cores;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string name = it->path().filename().string();
    if (!is_cpu_folder_name(name)) continue;
    auto topology = it->path() / "topology";
    auto package = read_id_file(topology / "physical_package_id");
    auto core = read_id_file(topology / "core_id");
    if (!package || !core) continue;  // offline or without topology
    cores.emplace(*package, *core);
  }
  if (cores.empty()) return std::nullopt;
  return static_cast<uint64_t>(cores.size());
}

MachineFacts probe_memory_and_cores(std::chrono::milliseconds limit) {
  auto facts = run_with_time_limit<MachineFacts>(
      [] {
        return facts_from_readings(read_physical_memory_bytes(),
                                   count_physical_cores("/sys/devices/system/cpu"));
      },
      limit);
  return facts.value_or(MachineFacts{});
}

const MachineFacts& machine_facts() {
  // A function-local static: one run, concurrent first callers wait for it.
  static const MachineFacts facts = probe_memory_and_cores(kMachineProbeLimit);
  return facts;
}

}  // namespace corvale::probes
