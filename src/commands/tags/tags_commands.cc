#include "commands/tags/tags_commands.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "catalog/favorites.h"
#include "catalog/smart_tags.h"
#include "catalog/tag_decision.h"
#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/tags/tags_errors.h"
#include "commands/write_contexts.h"
#include "storage/id_list.h"
#include "storage/tag_generation.h"

namespace corvale::commands {

namespace {

struct SetFavoriteArgs {
  int64_t media_id = 0;
  bool favorite = false;
};
CORVALE_JSON_RECORD(SetFavoriteArgs, "SetFavoriteArgs", CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(favorite));

struct SetWorksFavoriteArgs {
  std::vector<int64_t> work_ids;
  bool favorite = false;
};
CORVALE_JSON_RECORD(SetWorksFavoriteArgs, "SetWorksFavoriteArgs",
                    CORVALE_FIELD(work_ids).rename("workIds"), CORVALE_FIELD(favorite));

struct SetTagDecisionArgs {
  int64_t media_id = 0;
  int64_t tag_id = 0;
  bool accepted = false;
  std::optional<int64_t> expected_revision;
};
CORVALE_JSON_RECORD(SetTagDecisionArgs, "SetTagDecisionArgs",
                    CORVALE_FIELD(media_id).rename("mediaId"),
                    CORVALE_FIELD(tag_id).rename("tagId"), CORVALE_FIELD(accepted),
                    CORVALE_FIELD(expected_revision).rename("expectedRevision"));

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

CommandResult failure(TagsError error) {
  return command_error(tags_command_error(std::move(error)));
}

asio::awaitable<CommandResult> set_favorite_command(CommandRequest& request) {
  CO_TRY(const SetFavoriteArgs args, decode_args<SetFavoriteArgs>(request));
  CO_TRY(WriteContexts ctx, write_contexts(request));
  auto set_call =
      catalog::set_favorite(*ctx.catalogue, args.media_id, args.favorite, ctx.timing->clock);
  auto set = co_await std::move(set_call);
  if (!set) co_return failure(std::move(set).error());
  publish_library_progress(*ctx.progress);
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> set_works_favorite_command(CommandRequest& request) {
  CO_TRY(const SetWorksFavoriteArgs args, decode_args<SetWorksFavoriteArgs>(request));
  CO_TRY(WriteContexts ctx, write_contexts(request));
  auto checked = storage::check_id_list(args.work_ids);
  if (!checked) co_return failure(TagsFault::InvalidWorks);
  auto set_call = catalog::set_works_favorite(*ctx.catalogue, std::move(checked).value(),
                                              args.favorite, ctx.timing->clock);
  auto set = co_await std::move(set_call);
  if (!set) co_return failure(std::move(set).error());
  publish_library_progress(*ctx.progress);
  co_return json_answer(set->total);
}

asio::awaitable<CommandResult> list_smart_tags_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto tags_call = catalog::list_smart_tags(*catalogue);
  auto tags = co_await std::move(tags_call);
  if (!tags) co_return failure(std::move(tags).error());
  co_return json_answer(*tags);
}

asio::awaitable<CommandResult> set_tag_decision_command(CommandRequest& request) {
  CO_TRY(const SetTagDecisionArgs args, decode_args<SetTagDecisionArgs>(request));
  CO_TRY(WriteContexts ctx, write_contexts(request));
  catalog::TagDecision decision{args.media_id, args.tag_id, args.accepted, args.expected_revision};
  auto decided_call = catalog::decide_tag(*ctx.catalogue, decision, ctx.timing->clock);
  auto decided = co_await std::move(decided_call);
  if (!decided) co_return failure(std::move(decided).error());
  // After the commit, so that a cache that reads the new generation also
  // reads the new decision.
  storage::raise_tag_generation();
  publish_library_progress(*ctx.progress);
  co_return raw_json_answer("null");
}

}  // namespace

void register_tags_commands(CommandRegistry& registry) {
  registry.add_task("set_favorite", &set_favorite_command);
  registry.add_task("set_works_favorite", &set_works_favorite_command);
  registry.add_task("list_smart_tags", &list_smart_tags_command);
  registry.add_task("set_tag_decision", &set_tag_decision_command);
}

}  // namespace corvale::commands
