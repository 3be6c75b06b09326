#include "commands/studio/studio_commands.h"

#include <memory>
#include <string>
#include <utility>

#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/studio/studio_errors.h"
#include "commands/studio/studio_handlers.h"
#include "studio/project_input.h"
#include "studio/project_writes.h"
#include "studio/projects.h"

namespace corvale::commands {
namespace studio_handlers {
namespace {

struct CreateArgs {
  studio::ProjectInput input;
};
CORVALE_JSON_RECORD(CreateArgs, "CreateArgs", CORVALE_FIELD(input));

struct UpdateArgs {
  int64_t project_id = 0;
  studio::ProjectInput input;
  std::string status;
};
CORVALE_JSON_RECORD(UpdateArgs, "UpdateArgs", CORVALE_FIELD(project_id).rename("projectId"),
                    CORVALE_FIELD(input), CORVALE_FIELD(status));

struct ProjectArgs {
  int64_t project_id = 0;
};
CORVALE_JSON_RECORD(ProjectArgs, "ProjectArgs", CORVALE_FIELD(project_id).rename("projectId"));

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> studio_projects_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto listed_call = studio::list(*catalogue);
  auto listed = co_await std::move(listed_call);
  if (!listed) co_return failure(std::move(listed).error());
  co_return json_answer(*listed);
}

asio::awaitable<CommandResult> studio_create_command(CommandRequest& request) {
  CO_TRY(CreateArgs args, decode_args<CreateArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  auto created_call = studio::create_project(*catalogue, std::move(args.input), timing->clock);
  auto created = co_await std::move(created_call);
  if (!created) co_return failure(std::move(created).error());
  co_return json_answer(*created);
}

asio::awaitable<CommandResult> studio_update_command(CommandRequest& request) {
  CO_TRY(UpdateArgs args, decode_args<UpdateArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto timing, managed<ClockContext>(request, "clock"));
  auto updated_call = studio::update_project(*catalogue, args.project_id, std::move(args.input),
                                             std::move(args.status), timing->clock);
  auto updated = co_await std::move(updated_call);
  if (!updated) co_return failure(std::move(updated).error());
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> studio_delete_command(CommandRequest& request) {
  CO_TRY(const ProjectArgs args, decode_args<ProjectArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto deleted_call = studio::delete_project(*catalogue, args.project_id);
  auto deleted = co_await std::move(deleted_call);
  if (!deleted) co_return failure(std::move(deleted).error());
  co_return raw_json_answer("null");
}

}  // namespace

CommandResult failure(storage::StorageError error) {
  return command_error(studio_command_error(std::move(error)));
}

void add_project_commands(CommandRegistry& registry) {
  registry.add_task("studio_projects", &studio_projects_command);
  registry.add_task("studio_create", &studio_create_command);
  registry.add_task("studio_update", &studio_update_command);
  registry.add_task("studio_delete", &studio_delete_command);
}

}  // namespace studio_handlers

void register_studio_commands(CommandRegistry& registry) {
  studio_handlers::add_project_commands(registry);
  studio_handlers::add_line_commands(registry);
  studio_handlers::add_glossary_commands(registry);
  studio_handlers::add_qa_commands(registry);
  studio_handlers::add_export_commands(registry);
  studio_handlers::add_own_line_commands(registry);
  studio_handlers::add_pack_commands(registry);
  studio_handlers::add_tsv_import_commands(registry);
  studio_handlers::add_attach_commands(registry);
}

}  // namespace corvale::commands
