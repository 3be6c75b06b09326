// Facts about the machine that pacing decisions read: total physical memory
// and physical core count, found once per process.
//
// On Linux the memory comes from sysconf and the cores from the CPU topology
// under /sys/devices/system/cpu (distinct package and core pairs). Finding
// them never fails the caller: what cannot be read, or is not found within
// the time limit, is absent.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvale::probes {

struct MachineFacts {
  // Physical memory in bytes divided by 1048576, rounded down; present
  // whenever the size could be read, also when it is 0.
  std::optional<uint64_t> total_memory_mib;
  // Sum of the cores of all processors; absent when unreadable or 0.
  std::optional<uint64_t> physical_cores;
  friend bool operator==(const MachineFacts&, const MachineFacts&) = default;
};

// Builds the facts from raw readings: memory in bytes (absent when unread)
// and core count (absent when unread; 0 counts as absent).
MachineFacts facts_from_readings(std::optional<uint64_t> memory_bytes,
                                 std::optional<uint64_t> cores);

// Total physical memory in bytes from sysconf, or nothing.
std::optional<uint64_t> read_physical_memory_bytes();

// Counts distinct (physical_package_id, core_id) pairs over the cpuN folders
// below `cpu_root` (normally /sys/devices/system/cpu). Nothing when no
// topology could be read.
std::optional<uint64_t> count_physical_cores(const std::filesystem::path& cpu_root);

// Reads both facts from this machine; a reading that does not finish within
// `limit` leaves both absent.
MachineFacts probe_memory_and_cores(std::chrono::milliseconds limit);

// The time limit of the process-wide probe.
inline constexpr std::chrono::milliseconds kMachineProbeLimit{10'000};

// The process-wide facts: the first call probes (concurrent first callers
// wait for the same run); later calls return the stored facts at once.
const MachineFacts& machine_facts();

}  // namespace corvale::probes
