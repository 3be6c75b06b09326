#include "commands/command_registry.h"

#include <cstdio>
#include <cstdlib>

namespace corvale::commands {

namespace {

[[noreturn]] void registration_fault(std::string_view name, const char* what) {
  std::fprintf(stderr, "corvale: command %.*s: %s\n", static_cast<int>(name.size()), name.data(),
               what);
  std::abort();
}

// The table position of `name`, refusing a name that is not in the table or
// is of the other kind.
size_t slot_for_registration(std::string_view name, CommandKind kind) {
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr) registration_fault(name, "not in the command table");
  if (entry->kind != kind)
    registration_fault(name, kind == CommandKind::Task ? "registered as a task, but is immediate"
                                                       : "registered as immediate, but is a task");
  return static_cast<size_t>(entry - command_table().data());
}

size_t slot_of(const CommandEntry& entry) {
  return static_cast<size_t>(&entry - command_table().data());
}

}  // namespace

CommandRegistry::CommandRegistry() {
  for (auto& t : tasks_) t.store(nullptr, std::memory_order_relaxed);
  for (auto& i : immediates_) i.store(nullptr, std::memory_order_relaxed);
}

void CommandRegistry::add_task(std::string_view name, TaskHandler handler) {
  auto& slot = tasks_[slot_for_registration(name, CommandKind::Task)];
  TaskHandler expected = nullptr;
  if (handler == nullptr || !slot.compare_exchange_strong(expected, handler))
    registration_fault(name,
                       handler == nullptr ? "registered without a handler" : "registered twice");
}

void CommandRegistry::add_immediate(std::string_view name, ImmediateHandler handler) {
  auto& slot = immediates_[slot_for_registration(name, CommandKind::Immediate)];
  ImmediateHandler expected = nullptr;
  if (handler == nullptr || !slot.compare_exchange_strong(expected, handler))
    registration_fault(name,
                       handler == nullptr ? "registered without a handler" : "registered twice");
}

TaskHandler CommandRegistry::task_handler(const CommandEntry& entry) const {
  return tasks_[slot_of(entry)].load(std::memory_order_acquire);
}

ImmediateHandler CommandRegistry::immediate_handler(const CommandEntry& entry) const {
  return immediates_[slot_of(entry)].load(std::memory_order_acquire);
}

TaskHandler CommandRegistry::task_handler(std::string_view name) const {
  const CommandEntry* entry = find_command(name);
  return entry == nullptr ? nullptr : task_handler(*entry);
}

ImmediateHandler CommandRegistry::immediate_handler(std::string_view name) const {
  const CommandEntry* entry = find_command(name);
  return entry == nullptr ? nullptr : immediate_handler(*entry);
}

ScopedTaskHandler::ScopedTaskHandler(CommandRegistry& registry, std::string_view name,
                                     TaskHandler handler)
    : slot_(registry.tasks_[slot_for_registration(name, CommandKind::Task)]),
      previous_(slot_.exchange(handler)) {}

ScopedTaskHandler::~ScopedTaskHandler() { slot_.store(previous_); }

ScopedImmediateHandler::ScopedImmediateHandler(CommandRegistry& registry, std::string_view name,
                                               ImmediateHandler handler)
    : slot_(registry.immediates_[slot_for_registration(name, CommandKind::Immediate)]),
      previous_(slot_.exchange(handler)) {}

ScopedImmediateHandler::~ScopedImmediateHandler() { slot_.store(previous_); }

}  // namespace corvale::commands
