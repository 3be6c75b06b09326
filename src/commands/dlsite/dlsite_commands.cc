/*
 * Answers the store calls by decoding the arguments, looking up the managed dlsite::Service,
 * running its operations and writing the result as raw JSON. Handlers that take arguments decode
 * them before they look for the service, so a bad argument is reported first. The coroutine
 * handlers turn service failures into command errors through storage_error_code. Opening a page
 * leaves this path: it can do without the service, and its real answer comes later through the
 * request's responder.
 */
#include "commands/dlsite/dlsite_commands.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/open_external.h"
#include "commands/app_errors.h"
#include "commands/command_args.h"
#include "commands/command_errors.h"
#include "commands/dlsite/dlsite_errors.h"
#include "dlsite/fetch_select.h"
#include "dlsite/service.h"
#include "dlsite/store_client.h"
#include "dlsite/store_settings.h"
#include "dlsite/store_work.h"
#include "records/store_records.h"

namespace corvale::commands {
namespace {

// Shared by the read and the save handler. It takes the service by reference and runs only while
// awaited, so the caller must hold its shared_ptr until the co_await has finished; both callers
// keep it in their own coroutine frame.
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
  // An absent argument and an explicit null get the same missing-argument error; the patch reader
  // sees neither.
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
  // Reads the settings back after the save, so the answer shows what is stored and not an echo of
  // the patch, which may name only some keys.
  auto answer = answer_settings(*store);
  co_return co_await std::move(answer);
}

// Each field is optional, so a call may leave out whichever it does not need. The handler turns
// the flags into plain booleans, while workIds and answeredAfter stay optional, which keeps an
// absent list distinct from an empty one.
struct FetchArgs {
  std::optional<std::vector<int64_t>> workIds;
  std::optional<bool> missingOnly;
  std::optional<bool> refresh;
  std::optional<int64_t> answeredAfter;
};
CORVALE_JSON_RECORD(FetchArgs, "FetchArgs", CORVALE_FIELD(workIds), CORVALE_FIELD(missingOnly),
                    CORVALE_FIELD(refresh), CORVALE_FIELD(answeredAfter));

asio::awaitable<CommandResult> dlsite_fetch_command(CommandRequest& request) {
  auto args = decode_args<FetchArgs>(request);
  if (!args) co_return Err{std::move(args).error()};
  CO_TRY(std::shared_ptr<dlsite::Service> store, managed<dlsite::Service>(request, "store"));
  dlsite::FetchRequest fetch;
  fetch.work_ids = std::move(args->workIds);
  fetch.missing_only = args->missingOnly.value_or(false);
  fetch.refresh = args->refresh.value_or(false);
  fetch.answered_after = args->answeredAfter;
  auto call = store->fetch(std::move(fetch));
  auto answer = co_await std::move(call);
  if (!answer) co_return Err{storage_error_code(std::move(answer).error())};
  co_return raw_json_answer(dlsite::write_fetch_answer(*answer));
}

asio::awaitable<CommandResult> dlsite_cancel_command(CommandRequest& request) {
  CO_TRY(std::shared_ptr<dlsite::Service> store, managed<dlsite::Service>(request, "store"));
  auto call = store->cancel();
  auto cancelled = co_await std::move(call);
  if (!cancelled) co_return Err{storage_error_code(std::move(cancelled).error())};
  co_return raw_json_answer("null");
}

CommandResult dlsite_status_command(CommandRequest& request) {
  auto store = TRY(managed<dlsite::Service>(request, "store"));
  return raw_json_answer(records::write_dlsite_status(store->status()));
}

// The record below gives the field no default, so the 0 is just the initial value and a call
// without workId fails to decode.
struct WorkArgs {
  int64_t workId = 0;
};
CORVALE_JSON_RECORD(WorkArgs, "WorkArgs", CORVALE_FIELD(workId));

asio::awaitable<CommandResult> dlsite_work_command(CommandRequest& request) {
  auto args = decode_args<WorkArgs>(request);
  if (!args) co_return Err{std::move(args).error()};
  CO_TRY(std::shared_ptr<dlsite::Service> store, managed<dlsite::Service>(request, "store"));
  auto call = store->work(args->workId);
  auto row = co_await std::move(call);
  if (!row) co_return Err{storage_error_code(std::move(row).error())};
  co_return raw_json_answer(dlsite::write_dlsite_work(*row));
}

struct OpenArgs {
  std::string code;
};
CORVALE_JSON_RECORD(OpenArgs, "OpenArgs", CORVALE_FIELD(code));

// Answers null once the handler program has opened the page, or the
// opener's failure (app_errors.h). The handler is waited for off this thread
// and with a time limit (app/open_external.h), so the answer may come after
// this returns; the call is then answered from the waiting thread. A managed
// ExternalOpener replaces the default handler; the store service, when
// managed, names the store's host.
CommandResult dlsite_open_command(CommandRequest& request) {
  auto args = decode_args<OpenArgs>(request);
  if (!args) return Err{std::move(args).error()};
  app::ExternalOpener opener;
  std::string host = dlsite::StoreClientSettings{}.host;
  // Both lookups are optional: without an object table, or without these objects in it, the
  // default opener and the default client host stay in use.
  if (request.context.objects) {
    if (auto custom = request.context.objects->find<app::ExternalOpener>()) opener = *custom;
    if (auto store = request.context.objects->find<dlsite::Service>()) host = store->store_host();
  }
  auto url = dlsite::store_work_url(host, args->code);
  // A refused code returns before the answer is deferred; RJ12345, with five digits, ends here,
  // while RJ123456 goes on to the opener.
  if (!url) return command_error(codes::DLSITE_CODE);
  request.answer_deferred = true;
  // Copied so that the callback owns its responder: it can run after this function has returned,
  // when the request reference may no longer be valid.
  Responder responder = request.responder;
  app::open_external_target(opener, std::move(url).value(),
                            [responder](Result<void, app::AppFailure> outcome) {
                              if (outcome) {
                                responder.answer(raw_json_answer("null"));
                              } else {
                                responder.answer(
                                    command_error(app_command_error(std::move(outcome).error())));
                              }
                            });
  // With answer_deferred set, the caller's answer comes from the callback, not from this value.
  return raw_json_answer("null");
}

}  // namespace

// Coroutine handlers go in through add_task and plain ones through add_immediate, so changing a
// handler's return type means changing its call here.
void register_dlsite_commands(CommandRegistry& registry) {
  registry.add_task("dlsite_settings", &dlsite_settings_command);
  registry.add_task("set_dlsite_settings", &set_dlsite_settings_command);
  registry.add_task("dlsite_fetch", &dlsite_fetch_command);
  registry.add_task("dlsite_cancel", &dlsite_cancel_command);
  registry.add_immediate("dlsite_status", &dlsite_status_command);
  registry.add_task("dlsite_work", &dlsite_work_command);
  registry.add_immediate("dlsite_open", &dlsite_open_command);
}

}  // namespace corvale::commands
