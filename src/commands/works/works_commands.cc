/*
 * Connects three named commands to the code that hides works and lists or restores exclusions.
 * Each handler decodes its arguments if it has any, fetches the managed objects it needs, awaits
 * the body and turns the outcome into a JSON answer or a command error. The handlers share no
 * state of their own; what they need comes from the request.
 */
#include "commands/works/works_commands.h"

#include <memory>
#include <utility>
#include <vector>

#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/subtitle_steps.h"
#include "commands/works/excluded_folders.h"
#include "commands/works/hide_works.h"
#include "commands/works/works_errors.h"

namespace corvale::commands {
namespace {

struct HideWorksArgs {
  std::vector<int64_t> work_ids;
};
// The interface sends `workIds`; renaming the C++ field alone leaves that JSON name as it is.
CORVALE_JSON_RECORD(HideWorksArgs, "HideWorksArgs", CORVALE_FIELD(work_ids).rename("workIds"));

struct RestoreExcludedArgs {
  int64_t id = 0;
};
CORVALE_JSON_RECORD(RestoreExcludedArgs, "RestoreExcludedArgs", CORVALE_FIELD(id));

// The managed services; the subtitle withdrawal defaults to the subtitle
// queue's, with the managed subtitle steps.
WorksServices services_of(const CommandRequest& request) {
  // Works on a copy, so filling in the default below never alters the registered object.
  WorksServices services;
  if (request.context.objects) {
    if (auto found = request.context.objects->find<WorksServices>()) services = *found;
  }
  // Also covers a registered WorksServices whose callable was left empty; calling an empty
  // std::function would throw.
  if (!services.cancel_subtitle_requests) {
    services.cancel_subtitle_requests = subtitle_withdrawal(translation::subtitle_steps_of(request));
  }
  return services;
}

asio::awaitable<CommandResult> hide_works_command(CommandRequest& request) {
  CO_TRY(HideWorksArgs args, decode_args<HideWorksArgs>(request));
  CO_TRY(auto state, managed<DesktopState>(request, "state"));
  // The body gets a DesktopState of its own to move from, and the managed one stays intact for
  // other commands.
  DesktopState copy = *state;
  auto hidden_call = hide_works(std::move(copy), std::move(args.work_ids), services_of(request));
  auto hidden = co_await std::move(hidden_call);
  if (!hidden) co_return command_error(works_command_error(std::move(hidden).error()));
  co_return json_answer(*hidden);
}

asio::awaitable<CommandResult> list_excluded_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto listed_call = list_excluded(*catalogue);
  auto listed = co_await std::move(listed_call);
  if (!listed) co_return command_error(works_command_error(std::move(listed).error()));
  co_return json_answer(*listed);
}

asio::awaitable<CommandResult> restore_excluded_command(CommandRequest& request) {
  // Arguments are decoded before the lookups, so a malformed request is reported as such even when
  // a context is missing too.
  CO_TRY(RestoreExcludedArgs args, decode_args<RestoreExcludedArgs>(request));
  CO_TRY(auto context, managed<roots::RootsContext>(request, "roots"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  auto restored_call = restore_excluded(*context, *progress, args.id);
  auto restored = co_await std::move(restored_call);
  if (!restored) co_return command_error(works_command_error(std::move(restored).error()));
  co_return json_answer(*restored);
}

}  // namespace

// The handlers have internal linkage, so this call is how they become reachable; the strings are
// the names under which commands are looked up.
void register_works_commands(CommandRegistry& registry) {
  registry.add_task("hide_works", &hide_works_command);
  registry.add_task("list_excluded", &list_excluded_command);
  registry.add_task("restore_excluded", &restore_excluded_command);
}

}  // namespace corvale::commands
