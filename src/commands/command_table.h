// The command table: the 145 command names the interface may call, each
// with its kind.
//
// Task commands (137) run as their own task on the shared runtime; their
// handler is a coroutine. Immediate commands (8) run on the thread that
// called the dispatcher and have answered when it returns. Handlers are
// registered in a CommandRegistry (commands/command_registry.h); a table
// name with no registered handler answers "NOT_AVAILABLE".
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace corvale::commands {

enum class CommandKind { Task, Immediate };

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
};

inline constexpr size_t kCommandCount = 145;
inline constexpr size_t kImmediateCommandCount = 8;
inline constexpr size_t kMinCommandNameLength = 8;
inline constexpr size_t kMaxCommandNameLength = 35;

// Every command, sorted by name (byte order).
const std::array<CommandEntry, kCommandCount>& command_table();

// The table entry whose name equals `name` exactly (all bytes, same case),
// or null.
const CommandEntry* find_command(std::string_view name);

}  // namespace corvale::commands
