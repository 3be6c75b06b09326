// CommandRegistry: the handlers of the command table's names.
//
// Each command family exports one registration function that adds its
// handlers; the composition root (the shell's backend set-up) builds one
// registry, calls every family's function and hands the registry to the
// dispatcher. Adding a name that is not in the table, with the wrong kind,
// or twice stops the program at start-up with a message naming the command.
//
//   // commands/browse/browse_commands.cc
//   void register_browse_commands(CommandRegistry& registry) {
//     registry.add_task("list_works", &list_works_command);
//   }
//
//   // set-up
//   auto registry = std::make_shared<CommandRegistry>();
//   register_browse_commands(*registry);
//   dispatch_command(*registry, std::move(request));
//
// A task handler is a coroutine (asio::awaitable<CommandResult>(CommandRequest&));
// an immediate handler returns its CommandResult directly.
//
// Reads are safe from any thread. Registration happens before the registry
// is shared; the scoped replacements for tests may run while it is in use.
#pragma once

#include <asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <string_view>

#include "commands/command_request.h"
#include "commands/command_table.h"

namespace corvale::commands {

using TaskHandler = asio::awaitable<CommandResult> (*)(CommandRequest& request);
using ImmediateHandler = CommandResult (*)(CommandRequest& request);

class CommandRegistry {
 public:
  CommandRegistry();
  CommandRegistry(const CommandRegistry&) = delete;
  CommandRegistry& operator=(const CommandRegistry&) = delete;

  void add_task(std::string_view name, TaskHandler handler);
  void add_immediate(std::string_view name, ImmediateHandler handler);

  // The registered handler of the table entry, or null when no family has
  // registered one (or the entry is of the other kind).
  TaskHandler task_handler(const CommandEntry& entry) const;
  ImmediateHandler immediate_handler(const CommandEntry& entry) const;
  // As above, by name; null for a name that is not in the table.
  TaskHandler task_handler(std::string_view name) const;
  ImmediateHandler immediate_handler(std::string_view name) const;

 private:
  friend class ScopedTaskHandler;
  friend class ScopedImmediateHandler;

  std::array<std::atomic<TaskHandler>, kCommandCount> tasks_;
  std::array<std::atomic<ImmediateHandler>, kCommandCount> immediates_;
};

// For tests: puts `handler` in place of the registered handler of the
// table name `name` (null: the "NOT_AVAILABLE" answer) while the guard
// lives, then restores what was there.
class ScopedTaskHandler {
 public:
  ScopedTaskHandler(CommandRegistry& registry, std::string_view name, TaskHandler handler);
  ~ScopedTaskHandler();
  ScopedTaskHandler(const ScopedTaskHandler&) = delete;
  ScopedTaskHandler& operator=(const ScopedTaskHandler&) = delete;

 private:
  std::atomic<TaskHandler>& slot_;
  TaskHandler previous_;
};

class ScopedImmediateHandler {
 public:
  ScopedImmediateHandler(CommandRegistry& registry, std::string_view name,
                         ImmediateHandler handler);
  ~ScopedImmediateHandler();
  ScopedImmediateHandler(const ScopedImmediateHandler&) = delete;
  ScopedImmediateHandler& operator=(const ScopedImmediateHandler&) = delete;

 private:
  std::atomic<ImmediateHandler>& slot_;
  ImmediateHandler previous_;
};

}  // namespace corvale::commands
