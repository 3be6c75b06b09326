// The memory budget and low-memory mode: the machine's total memory, which
// QUILLORY_MEMORY_MIB can only lower. A budget of 8192 MiB or less is
// low-memory mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvale::resources_budget {

inline constexpr uint64_t kFallbackMemoryMib = 8192;
inline constexpr uint64_t kLowMemoryCeilingMib = 8192;
inline constexpr const char* kMemoryEnvName = "QUILLORY_MEMORY_MIB";

// The value of QUILLORY_MEMORY_MIB when it counts: present, an unsigned
// 64-bit decimal with an optional leading '+', and not 0.
std::optional<uint64_t> parse_memory_override(const std::optional<std::string>& env_value);

// min(override, ceiling) when the override counts, else the ceiling; the
// ceiling is the total memory when known (also a known 0), else 8192.
uint64_t memory_budget_for(std::optional<uint64_t> total_memory_mib,
                           const std::optional<std::string>& env_value);

inline bool is_low_memory(uint64_t budget_mib) { return budget_mib <= kLowMemoryCeilingMib; }

}  // namespace corvale::resources_budget
