// studio_qa.
#include <utility>

#include "commands/command_args.h"
#include "commands/studio/studio_handlers.h"
#include "studio/qa.h"

namespace corvale::commands::studio_handlers {
namespace {

struct QaArgs {
  int64_t project_id = 0;
};
CORVALE_JSON_RECORD(QaArgs, "QaArgs", CORVALE_FIELD(project_id).rename("projectId"));

asio::awaitable<CommandResult> studio_qa_command(CommandRequest& request) {
  CO_TRY(const QaArgs args, decode_args<QaArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  // Built as a named local before it is awaited (g++ 12 and co_await temporaries).
  auto qa_call = studio::run_project_qa(*catalogue, args.project_id);
  auto issues = co_await std::move(qa_call);
  if (!issues) co_return failure(std::move(issues).error());
  co_return json_answer(*issues);
}

}  // namespace

void add_qa_commands(CommandRegistry& registry) {
  registry.add_task("studio_qa", &studio_qa_command);
}

}  // namespace corvale::commands::studio_handlers
