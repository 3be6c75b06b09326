#include "resources_budget/memory_budget.h"

#include <algorithm>

#include "probes/number.h"

namespace corvale::resources_budget {

std::optional<uint64_t> parse_memory_override(const std::optional<std::string>& env_value) {
  if (!env_value) return std::nullopt;
  // Digits only, so a value that is not valid UTF-8 never parses.
  auto value = probes::parse_unsigned_decimal(*env_value);
  if (!value || *value == 0) return std::nullopt;
  return value;
}

uint64_t memory_budget_for(std::optional<uint64_t> total_memory_mib,
                           const std::optional<std::string>& env_value) {
  const uint64_t ceiling = total_memory_mib.value_or(kFallbackMemoryMib);
  if (auto value = parse_memory_override(env_value)) return std::min(*value, ceiling);
  return ceiling;
}

}  // namespace corvale::resources_budget
