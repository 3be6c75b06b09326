#include "commands/dlsite/dlsite_commands.h"

#include <memory>
#include <utility>

#include "commands/command_args.h"
#include "commands/command_errors.h"
#include "dlsite/service.h"
#include "dlsite/store_settings.h"

namespace corvale::commands {
namespace {

asio::awaitable<CommandResult> answer_settings(dlsite::Service& store) {
  auto read = store.settings();
  auto settings = co_await std::move(read);
  if (!settings) co_return Err{storage_error_code(std::move(settings).error())};
  co_return raw_json_answer(dlsite::write_dlsite_settings(*settings));
}

asio::awaitable<CommandResult> dlsite_settings_command(CommandRequest& request) {
  CO_TRY(std::shared_ptr<dlsite::Service> store, managed<dlsite::Service>(request, "store"));
  auto answer = answer_settings(*store);
  co_return co_await std::move(answer);
}

asio::awaitable<CommandResult> set_dlsite_settings_command(CommandRequest& request) {
  const json::Value* given = find_arg(request, "settings");
  if (given == nullptr || given->is_null())
    co_return Err{CommandError{codes::INVALID_ARGS, missing_arg_text("settings", request.name)}};
  auto patch = dlsite::read_settings_patch(*given);
  if (!patch)
    co_return Err{
        CommandError{codes::INVALID_ARGS, invalid_arg_text("settings", request.name, patch.error())}};
  CO_TRY(std::shared_ptr<dlsite::Service> store, managed<dlsite::Service>(request, "store"));
  auto save = store->save_settings(*patch);
  auto saved = co_await std::move(save);
  if (!saved) co_return Err{storage_error_code(std::move(saved).error())};
  auto answer = answer_settings(*store);
  co_return co_await std::move(answer);
}

}  // namespace

void register_dlsite_commands(CommandRegistry& registry) {
  registry.add_task("dlsite_settings", &dlsite_settings_command);
  registry.add_task("set_dlsite_settings", &set_dlsite_settings_command);
}

}  // namespace corvale::commands
