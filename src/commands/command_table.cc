#include "commands/command_table.h"

#include <algorithm>

namespace corvale::commands {

namespace {

constexpr bool table_is_sorted() {
  for (size_t i = 1; i < kCommandTable.size(); ++i)
    if (!(kCommandTable[i - 1].name < kCommandTable[i].name)) return false;
  return true;
}
static_assert(table_is_sorted(), "command names sorted and unique");

constexpr bool lengths_in_range() {
  for (const auto& e : kCommandTable)
    if (e.name.size() < kMinCommandNameLength || e.name.size() > kMaxCommandNameLength)
      return false;
  return true;
}
static_assert(lengths_in_range());

}  // namespace

const std::array<CommandEntry, kCommandCount>& command_table() { return kCommandTable; }

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) return nullptr;
  auto it = std::lower_bound(kCommandTable.begin(), kCommandTable.end(), name,
                             [](const CommandEntry& e, std::string_view n) { return e.name < n; });
  if (it == kCommandTable.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace corvale::commands
