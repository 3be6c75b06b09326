#include "commands/dispatcher.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <string>
#include <utility>

#include "commands/command_errors.h"
#include "commands/command_table.h"
#include "commands/error_text.h"
#include "runtime/runtime.h"

namespace corvale::commands {

namespace {

CommandResult handler_failure(std::string_view name, std::string_view what) {
  return command_error(codes::COMMAND_FAILED, error_params({{"command", name}, {"cause", what}}));
}

// The task of one task command. Owns the request; answers it however the
// handler ends.
asio::awaitable<void> run_task_command(CommandRequest request, TaskHandler handler) {
  Responder responder = request.responder;
  std::string name = request.name;
  CommandResult result = command_error(codes::NOT_AVAILABLE);
  try {
    if (handler != nullptr) result = co_await handler(request);
  } catch (...) {
    result = handler_failure(name, runtime::describe_current_exception());
  }
  // The request, its managed objects above all, is released before the
  // answer. Otherwise a caller that drops its own references once answered
  // leaves the last one to this runtime thread: the catalogue would then be
  // closed (its writer thread joined) here, at a moment nobody waits for,
  // possibly while the process is already ending.
  request = CommandRequest{};
  responder.answer(std::move(result));
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name);
  text.append(" not found");
  return text;
}

bool dispatch_command(const CommandRegistry& registry, CommandRequest request) {
  const CommandEntry* entry = find_command(request.name);
  if (entry == nullptr) return false;
  if (entry->kind == CommandKind::Immediate) {
    ImmediateHandler handler = registry.immediate_handler(*entry);
    Responder responder = request.responder;
    CommandResult result = command_error(codes::NOT_AVAILABLE);
    try {
      if (handler != nullptr) result = handler(request);
    } catch (...) {
      result = handler_failure(entry->name, runtime::describe_current_exception());
    }
    if (!request.answer_deferred) responder.answer(std::move(result));
    return true;
  }
  TaskHandler handler = registry.task_handler(*entry);
  runtime::spawn_detached(run_task_command(std::move(request), handler), entry->name);
  return true;
}

}  // namespace corvale::commands
