/*
 * Holds the four commands that write a work's field, an evidence decision or tags, and registers
 * them together with the organizer's other command groups. Each decodes its record, takes
 * catalogue, progress and clock from write_contexts, awaits one write of organize, and leaves
 * through organizer_failure on an error. After a success the order is fixed: the two field
 * commands raise the tag generation if the write created tags, then progress is published, then
 * the answer is returned.
 */
#include "commands/organizer/organizer_commands.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/organizer/analysis_evidence.h"
#include "commands/organizer/layout_commands.h"
#include "commands/organizer/library_lists.h"
#include "commands/organizer/organizer_frame.h"
#include "commands/organizer/shelf_commands.h"
#include "commands/organizer/work_groups.h"
#include "commands/write_contexts.h"
#include "organize/store/evidence_decision.h"
#include "organize/store/work_field.h"
#include "organize/store/work_tags.h"
#include "storage/tag_generation.h"

namespace corvale::commands {

namespace {

struct SetWorkFieldArgs {
  int64_t work_id = 0;
  std::string field;
  std::vector<std::string> names;
};
CORVALE_JSON_RECORD(SetWorkFieldArgs, "SetWorkFieldArgs", CORVALE_FIELD(work_id).rename("workId"),
                    CORVALE_FIELD(field), CORVALE_FIELD(names));

// A request without accept is refused while it is decoded, so the default false is never mistaken
// for a rejection the user made.
struct DecideArgs {
  int64_t evidence_id = 0;
  bool accept = false;
};
CORVALE_JSON_RECORD(DecideArgs, "DecideArgs", CORVALE_FIELD(evidence_id).rename("evidenceId"),
                    CORVALE_FIELD(accept));

struct AddWorkTagsArgs {
  std::vector<int64_t> work_ids;
  std::vector<std::string> names;
};
CORVALE_JSON_RECORD(AddWorkTagsArgs, "AddWorkTagsArgs", CORVALE_FIELD(work_ids).rename("workIds"),
                    CORVALE_FIELD(names));

// Removal names a single existing tag by its id, for any number of works, whereas AddWorkTagsArgs
// takes several tags by name.
struct RemoveWorkTagArgs {
  std::vector<int64_t> work_ids;
  int64_t tag_id = 0;
};
CORVALE_JSON_RECORD(RemoveWorkTagArgs, "RemoveWorkTagArgs",
                    CORVALE_FIELD(work_ids).rename("workIds"),
                    CORVALE_FIELD(tag_id).rename("tagId"));

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> set_work_field_command(CommandRequest& request) {
  // Not const, unlike the record in organize_decide_command, because the field and the names are
  // moved into the write.
  CO_TRY(SetWorkFieldArgs args, decode_args<SetWorkFieldArgs>(request));
  CO_TRY(WriteContexts ctx, write_contexts(request));
  auto write = organize::set_work_field(*ctx.catalogue, args.work_id, std::move(args.field),
                                        std::move(args.names), ctx.timing->clock);
  auto written = co_await std::move(write);
  if (!written) co_return organizer_failure(std::move(written).error());
  // Raised before the publication, so that whoever reacts to the progress finds the new generation
  // already in place. A write that created no tag leaves the generation alone.
  if (written->tags_created) storage::raise_tag_generation();
  publish_library_progress(*ctx.progress);
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> organize_decide_command(CommandRequest& request) {
  CO_TRY(const DecideArgs args, decode_args<DecideArgs>(request));
  CO_TRY(WriteContexts ctx, write_contexts(request));
  auto write =
      organize::decide_evidence(*ctx.catalogue, args.evidence_id, args.accept, ctx.timing->clock);
  auto written = co_await std::move(write);
  if (!written) co_return organizer_failure(std::move(written).error());
  if (written->tags_created) storage::raise_tag_generation();
  publish_library_progress(*ctx.progress);
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> add_work_tags_command(CommandRequest& request) {
  CO_TRY(AddWorkTagsArgs args, decode_args<AddWorkTagsArgs>(request));
  CO_TRY(WriteContexts ctx, write_contexts(request));
  // One call covers the whole list of works and gives one total, so progress is published once
  // however many works were named.
  auto run = organize::add_work_tags(*ctx.catalogue, std::move(args.work_ids),
                                     std::move(args.names), ctx.timing->clock);
  auto total = co_await std::move(run);
  if (!total) co_return organizer_failure(std::move(total).error());
  publish_library_progress(*ctx.progress);
  // The total's decimal text is already valid JSON, so a total of 3 is answered as the bare number
  // 3.
  co_return raw_json_answer(std::to_string(*total));
}

asio::awaitable<CommandResult> remove_work_tag_command(CommandRequest& request) {
  CO_TRY(RemoveWorkTagArgs args, decode_args<RemoveWorkTagArgs>(request));
  CO_TRY(WriteContexts ctx, write_contexts(request));
  auto run = organize::remove_work_tag(*ctx.catalogue, std::move(args.work_ids), args.tag_id,
                                       ctx.timing->clock);
  auto total = co_await std::move(run);
  if (!total) co_return organizer_failure(std::move(total).error());
  publish_library_progress(*ctx.progress);
  co_return raw_json_answer(std::to_string(*total));
}

}  // namespace

// The single entry point for the organizer's commands: the last five calls add the groups that
// live in their own files, and a new group needs its call here to be registered along with them.
void register_organizer_commands(CommandRegistry& registry) {
  registry.add_task("set_work_field", &set_work_field_command);
  registry.add_task("organize_decide", &organize_decide_command);
  registry.add_task("add_work_tags", &add_work_tags_command);
  registry.add_task("remove_work_tag", &remove_work_tag_command);
  register_organizer_analysis_commands(registry);
  register_library_list_commands(registry);
  register_work_group_commands(registry);
  register_layout_commands(registry);
  register_shelf_commands(registry);
}

}  // namespace corvale::commands
