#include "commands/translation/service_commands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/dialogs.h"
#include "commands/translation/pack_commands.h"
#include "commands/translation/pack_steps.h"
#include "commands/translation/service_settings.h"
#include "commands/translation/service_status.h"
#include "commands/translation/translation_service.h"
#include "storage/storage.h"

namespace corvale::commands {
namespace {

using translation::ServiceObjects;

struct SetTranslationArgs {
  std::optional<bool> enabled;
  std::optional<std::vector<std::string>> targets;
};
CORVALE_JSON_RECORD(SetTranslationArgs, "SetTranslationArgs", CORVALE_FIELD(enabled),
                    CORVALE_FIELD(targets));

struct EnabledArgs {
  bool enabled = false;
};
CORVALE_JSON_RECORD(EnabledArgs, "EnabledArgs", CORVALE_FIELD(enabled));

struct InstallArgs {
  std::optional<std::string> title;
};
CORVALE_JSON_RECORD(InstallArgs, "InstallArgs", CORVALE_FIELD(title));

CommandResult null_or_error(Result<void, CommandError> done) {
  if (!done) return Err{std::move(done).error()};
  return raw_json_answer("null");
}

asio::awaitable<CommandResult> set_translation_command(CommandRequest& request) {
  CO_TRY(SetTranslationArgs args, decode_args<SetTranslationArgs>(request));
  CO_TRY(std::shared_ptr<storage::Storage> catalogue,
         managed<storage::Storage>(request, "catalogue"));
  CO_TRY(std::shared_ptr<ClockContext> timing, managed<ClockContext>(request, "clock"));
  CO_TRY(ServiceObjects objects, translation::service_objects(request));
  auto call = translation::set_translation(std::move(objects), *catalogue, timing->clock,
                                           args.enabled, std::move(args.targets));
  co_return null_or_error(co_await std::move(call));
}

asio::awaitable<CommandResult> set_high_quality_asr_command(CommandRequest& request) {
  CO_TRY(EnabledArgs args, decode_args<EnabledArgs>(request));
  CO_TRY(std::shared_ptr<storage::Storage> catalogue,
         managed<storage::Storage>(request, "catalogue"));
  CO_TRY(std::shared_ptr<ClockContext> timing, managed<ClockContext>(request, "clock"));
  auto call = translation::set_high_quality_asr(*catalogue, timing->clock, args.enabled);
  co_return null_or_error(co_await std::move(call));
}

asio::awaitable<CommandResult> translation_status_command(CommandRequest& request) {
  CO_TRY(std::shared_ptr<storage::Storage> catalogue,
         managed<storage::Storage>(request, "catalogue"));
  CO_TRY(ServiceObjects objects, translation::service_objects(request));
  auto call = translation::translation_status(std::move(objects), *catalogue);
  auto status = co_await std::move(call);
  if (!status) co_return Err{std::move(status).error()};
  co_return raw_json_answer(translation::write_translation_status(*status));
}

asio::awaitable<CommandResult> download_translation_pack_command(CommandRequest& request) {
  CO_TRY(ServiceObjects objects, translation::service_objects(request));
  co_return null_or_error(
      translation::download_translation_pack(objects, translation::pack_steps_of(request)));
}

asio::awaitable<CommandResult> install_translation_pack_command(CommandRequest& request) {
  CO_TRY(InstallArgs args, decode_args<InstallArgs>(request));
  CO_TRY(ServiceObjects objects, translation::service_objects(request));
  CO_TRY(std::shared_ptr<DialogProvider> dialogs, managed<DialogProvider>(request, "dialog"));
  auto call = translation::install_translation_pack(
      std::move(objects), translation::pack_steps_of(request), std::move(dialogs), request.webview,
      std::move(args.title));
  auto started = co_await std::move(call);
  if (!started) co_return Err{std::move(started).error()};
  co_return raw_json_answer(*started ? "true" : "false");
}

asio::awaitable<CommandResult> cancel_translation_pack_command(CommandRequest& request) {
  CO_TRY(ServiceObjects objects, translation::service_objects(request));
  translation::cancel_translation_pack(objects);
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> delete_translation_pack_command(CommandRequest& request) {
  CO_TRY(ServiceObjects objects, translation::service_objects(request));
  auto call =
      translation::delete_translation_pack(std::move(objects), translation::pack_steps_of(request));
  co_return null_or_error(co_await std::move(call));
}

}  // namespace

void register_translation_service_commands(CommandRegistry& registry) {
  registry.add_task("set_translation", &set_translation_command);
  registry.add_task("set_high_quality_asr", &set_high_quality_asr_command);
  registry.add_task("translation_status", &translation_status_command);
  registry.add_task("download_translation_pack", &download_translation_pack_command);
  registry.add_task("install_translation_pack", &install_translation_pack_command);
  registry.add_task("cancel_translation_pack", &cancel_translation_pack_command);
  registry.add_task("delete_translation_pack", &delete_translation_pack_command);
}

}  // namespace corvale::commands
