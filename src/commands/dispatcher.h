// dispatch_command: the single entry from the shell's call channel into
// the command layer.
//
// It matches the request's name exactly against the command table (8 to 35
// bytes, case-sensitive, no trimming, no aliases) and, when found, starts the
// handler the registry holds for it: a task command moves the whole request into a new detached
// task on the shared runtime and returns true at once (the task releases the request, its call
// context included, before it answers); an immediate command runs the handler on the
// calling thread and has answered when it returns true. An unknown name releases the request
// unanswered and returns false; the shell then fails the call with command_not_found_text(name).
//
// The dispatcher looks at no argument and holds no state. A handler that
// throws answers COMMAND_FAILED {"command":"<name>","cause":"<what>"} so that no call is left
// without an answer.
//
//   CommandRequest req{.name = "list_works", .args = args, .responder = Responder(cb),
//                      .context = {objects}};
//   std::string name = req.name;
//   if (!dispatch_command(registry, std::move(req)))
//     reply_error(command_not_found_text(name));
#pragma once

#include <string>
#include <string_view>

#include "commands/command_registry.h"
#include "commands/command_request.h"

namespace corvale::commands {

bool dispatch_command(const CommandRegistry& registry, CommandRequest request);

// "Command " + name + " not found".
std::string command_not_found_text(std::string_view name);

}  // namespace corvale::commands
