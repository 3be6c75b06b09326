// The command table: the 145 command names the interface may call, each
// with its kind, and the handlers that the command families register.
//
// Task commands (137) run as their own task on the shared runtime; their
// handler is a coroutine. Immediate commands (8) run on the thread that
// called the dispatcher and have answered when it returns. A table name with
// no registered handler answers "NOT_AVAILABLE".
//
// A command family registers its handlers in its own .cc file:
//
//   namespace corvale::commands {
//   namespace {
//   asio::awaitable<CommandResult> list_works(CommandRequest& request) {
//     auto state = managed<DesktopState>(request, "state");
//     if (!state) co_return Err{state.error()};
//     auto limit = arg<uint32_t>(request, "limit");
//     if (!limit) co_return Err{limit.error()};
//     auto rows = co_await catalogue_task((*state)->storage,
//         [limit = *limit](const std::shared_ptr<storage::ReadPool>& pool)
//             -> Result<Rows, storage::StorageError> {
//           auto lease = TRY(storage::lease_read_connection(pool,
//           "corvale::commands::list_works"));
//           ...
//         });
//     if (!rows) co_return command_error(storage_error_code(std::move(rows).error()));
//     co_return json_answer(*rows);
//   }
//   CommandResult organize_presets(CommandRequest& request) { ... }  // immediate
//   }  // namespace
//   CORVALE_TASK_COMMAND(list_works, list_works);
//   CORVALE_IMMEDIATE_COMMAND(organize_presets, organize_presets);
//   }  // namespace corvale::commands
//
// Registering a name that is not in the table, with the wrong kind, or twice
// stops the program at start-up with a message naming the command. The
// command library is linked whole so that every registration is kept.
#pragma once

#include <asio/awaitable.hpp>

#include <array>
#include <cstddef>
#include <string_view>

#include "commands/command_request.h"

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

using TaskHandler = asio::awaitable<CommandResult> (*)(CommandRequest& request);
using ImmediateHandler = CommandResult (*)(CommandRequest& request);

// Registration; use the macros below. Returns true (for a static initialiser).
bool register_task_command(std::string_view name, TaskHandler handler);
bool register_immediate_command(std::string_view name, ImmediateHandler handler);

// The registered handler of `name`, or null when the family has not
// registered one (or the name is of the other kind).
TaskHandler task_handler(std::string_view name);
ImmediateHandler immediate_handler(std::string_view name);

// For tests: puts `handler` in place of the registered handler of the
// table name `name` (null: the "NOT_AVAILABLE" answer) while the guard
// lives, then restores what was there.
class ScopedTaskHandler {
 public:
  ScopedTaskHandler(std::string_view name, TaskHandler handler);
  ~ScopedTaskHandler();
  ScopedTaskHandler(const ScopedTaskHandler&) = delete;
  ScopedTaskHandler& operator=(const ScopedTaskHandler&) = delete;

 private:
  std::string_view name_;
  TaskHandler previous_;
};

class ScopedImmediateHandler {
 public:
  ScopedImmediateHandler(std::string_view name, ImmediateHandler handler);
  ~ScopedImmediateHandler();
  ScopedImmediateHandler(const ScopedImmediateHandler&) = delete;
  ScopedImmediateHandler& operator=(const ScopedImmediateHandler&) = delete;

 private:
  std::string_view name_;
  ImmediateHandler previous_;
};

}  // namespace corvale::commands

#define CORVALE_COMMAND_CONCAT_INNER(a, b) a##b
#define CORVALE_COMMAND_CONCAT(a, b) CORVALE_COMMAND_CONCAT_INNER(a, b)

// Registers `handler` (asio::awaitable<CommandResult>(CommandRequest&)) for
// the task command `name` (written bare: list_works).
#define CORVALE_TASK_COMMAND(name, handler)                                              \
  [[maybe_unused]] static const bool CORVALE_COMMAND_CONCAT(corvale_registered_, name) = \
      ::corvale::commands::register_task_command(#name, &(handler))

// Registers `handler` (CommandResult(CommandRequest&)) for the immediate
// command `name`.
#define CORVALE_IMMEDIATE_COMMAND(name, handler)                                         \
  [[maybe_unused]] static const bool CORVALE_COMMAND_CONCAT(corvale_registered_, name) = \
      ::corvale::commands::register_immediate_command(#name, &(handler))
