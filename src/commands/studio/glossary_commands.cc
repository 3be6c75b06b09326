// studio_glossary, studio_upsert_term, studio_delete_term and
// studio_seed_glossary.
#include <optional>
#include <string>
#include <utility>

#include "commands/command_args.h"
#include "commands/studio/studio_handlers.h"
#include "studio/glossary.h"

namespace corvale::commands::studio_handlers {
namespace {

struct GlossaryArgs {
  int64_t project_id = 0;
};
CORVALE_JSON_RECORD(GlossaryArgs, "GlossaryArgs", CORVALE_FIELD(project_id).rename("projectId"));

struct UpsertTermArgs {
  int64_t project_id = 0;
  std::string scope;
  std::string source;
  std::string target;
  std::optional<std::string> note;
};
CORVALE_JSON_RECORD(UpsertTermArgs, "UpsertTermArgs", CORVALE_FIELD(project_id).rename("projectId"),
                    CORVALE_FIELD(scope), CORVALE_FIELD(source), CORVALE_FIELD(target),
                    CORVALE_FIELD(note));

struct DeleteTermArgs {
  int64_t term_id = 0;
};
CORVALE_JSON_RECORD(DeleteTermArgs, "DeleteTermArgs", CORVALE_FIELD(term_id).rename("termId"));

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> studio_glossary_command(CommandRequest& request) {
  CO_TRY(const GlossaryArgs args, decode_args<GlossaryArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read_call = studio::glossary(*catalogue, args.project_id);
  auto read = co_await std::move(read_call);
  if (!read) co_return failure(std::move(read).error());
  co_return json_answer(*read);
}

asio::awaitable<CommandResult> studio_upsert_term_command(CommandRequest& request) {
  CO_TRY(UpsertTermArgs args, decode_args<UpsertTermArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  studio::TermInput term{args.project_id, std::move(args.scope), std::move(args.source),
                         std::move(args.target), std::move(args.note).value_or("")};
  auto stored_call = studio::upsert_term(*catalogue, std::move(term));
  auto stored = co_await std::move(stored_call);
  if (!stored) co_return failure(std::move(stored).error());
  co_return json_answer(*stored);
}

asio::awaitable<CommandResult> studio_delete_term_command(CommandRequest& request) {
  CO_TRY(const DeleteTermArgs args, decode_args<DeleteTermArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto deleted_call = studio::delete_term(*catalogue, args.term_id);
  auto deleted = co_await std::move(deleted_call);
  if (!deleted) co_return failure(std::move(deleted).error());
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> studio_seed_glossary_command(CommandRequest& request) {
  CO_TRY(const GlossaryArgs args, decode_args<GlossaryArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto seeded_call = studio::seed_glossary(*catalogue, args.project_id);
  auto seeded = co_await std::move(seeded_call);
  if (!seeded) co_return failure(std::move(seeded).error());
  co_return json_answer(*seeded);
}

}  // namespace

void add_glossary_commands(CommandRegistry& registry) {
  registry.add_task("studio_glossary", &studio_glossary_command);
  registry.add_task("studio_upsert_term", &studio_upsert_term_command);
  registry.add_task("studio_delete_term", &studio_delete_term_command);
  registry.add_task("studio_seed_glossary", &studio_seed_glossary_command);
}

}  // namespace corvale::commands::studio_handlers
