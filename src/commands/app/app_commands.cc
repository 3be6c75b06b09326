#include "commands/app/app_commands.h"

#include <memory>
#include <utility>

#include "app/erase_request.h"
#include "commands/app_errors.h"
#include "commands/command_args.h"

namespace corvale::commands {
namespace {

struct OpenExternalArgs {
  std::string target;
};
CORVALE_JSON_RECORD(OpenExternalArgs, "OpenExternalArgs", CORVALE_FIELD(target));

// Answers `null` once the handler program has started the browser, or the
// failure's code (commands/app_errors.h). The handler program is waited for
// off this thread, so the answer may come after this returns; the call is
// then answered from the waiting thread.
CommandResult open_external_command(CommandRequest& request) {
  auto args = decode_args<OpenExternalArgs>(request);
  if (!args) return Err{std::move(args).error()};

  app::ExternalOpener opener;
  if (request.context.objects) {
    if (auto shell = request.context.objects->find<AppShell>()) opener = shell->opener;
  }
  request.answer_deferred = true;
  Responder responder = request.responder;
  app::open_external(opener, args->target, [responder](Result<void, app::AppFailure> outcome) {
    if (outcome) {
      responder.answer(raw_json_answer("null"));
    } else {
      responder.answer(command_error(app_command_error(std::move(outcome).error())));
    }
  });
  return raw_json_answer("null");
}

asio::awaitable<CommandResult> erase_app_data_command(CommandRequest& request) {
  CO_TRY(auto shell, managed<AppShell>(request, "shell"));
  app::EraseRequest erase;
  erase.identifier = shell->identifier;
  erase.exit_app = shell->exit_app;
  auto started = app::erase_app_data(erase);
  if (!started) co_return command_error(app_command_error(std::move(started).error()));
  co_return raw_json_answer("null");
}

}  // namespace

void register_app_commands(CommandRegistry& registry) {
  registry.add_immediate("open_external", &open_external_command);
  registry.add_task("erase_app_data", &erase_app_data_command);
}

}  // namespace corvale::commands
