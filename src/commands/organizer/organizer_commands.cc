#include "commands/organizer/organizer_commands.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/organizer/analysis_evidence.h"
#include "commands/organizer/layout_commands.h"
#include "commands/organizer/library_lists.h"
#include "commands/organizer/organizer_frame.h"
#include "commands/organizer/shelf_commands.h"
#include "commands/organizer/work_groups.h"
#include "organize/store/evidence_decision.h"
#include "organize/store/work_field.h"
#include "organize/store/work_tags.h"
#include "storage/tag_generation.h"

namespace corvale::commands {
using organize::add_work_tags_chunk;
using organize::kInvalidField;
using organize::kept_tag_names;
using organize::kInvalidTagId;
using organize::kWorkTagsChunk;
using organize::remove_work_tag_chunk;
using organize::taken_work_ids;
using organize::work_field_entries;
using organize::write_evidence_decision;
using organize::write_work_field;

namespace {

using storage::StorageError;

struct SetWorkFieldArgs {
  int64_t work_id = 0;
  std::string field;
  std::vector<std::string> names;
};
CORVALE_JSON_RECORD(SetWorkFieldArgs, "SetWorkFieldArgs", CORVALE_FIELD(work_id).rename("workId"),
                    CORVALE_FIELD(field), CORVALE_FIELD(names));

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
  CO_TRY(const SetWorkFieldArgs args, decode_args<SetWorkFieldArgs>(request));
  auto state = managed<DesktopState>(request, "state");
  if (!state) co_return Err{state.error()};
  const auto field = organize::parse_evidence_field(args.field);
  if (!field) co_return organizer_failure(coded(kInvalidField));
  auto entries = work_field_entries(*field, args.names);
  if (!entries) co_return organizer_failure(coded(entries.error()));

  auto step = [work_id = args.work_id, field = *field, entries = std::move(entries).value(),
               clock = (*state)->clock](sqlite3* db) {
    return write_work_field(db, work_id, field, entries, stamp_ms(*clock));
  };
  auto write = organizer_write((*state)->storage, std::move(step));
  auto written = co_await std::move(write);
  if (!written) co_return organizer_failure(std::move(written).error());
  if (written->tags_created) storage::raise_tag_generation();
  publish_library_progress(**state);
  co_return raw_json_answer("null");
}

asio::awaitable<CommandResult> organize_decide_command(CommandRequest& request) {
  CO_TRY(const DecideArgs args, decode_args<DecideArgs>(request));
  auto state = managed<DesktopState>(request, "state");
  if (!state) co_return Err{state.error()};

  auto step = [args, clock = (*state)->clock](sqlite3* db) {
    return write_evidence_decision(db, args.evidence_id, args.accept, stamp_ms(*clock));
  };
  auto write = organizer_write((*state)->storage, std::move(step));
  auto written = co_await std::move(write);
  if (!written) co_return organizer_failure(std::move(written).error());
  if (written->tags_created) storage::raise_tag_generation();
  publish_library_progress(**state);
  co_return raw_json_answer("null");
}

// Runs `chunk(db, ids)` for each chunk of the taken ids in turn, raising the
// tag generation after each commit; the sum of the chunks' counts, or the
// first failure.
//
// A chunk holds at most kWorkTagsChunk works. Sixteen names over 64 works of
// ten media items are 10,240 decisions, which on a loaded machine can run
// past the write's budget; such a write was rolled back whole and changed
// nothing, so its works are sent again in chunks half the size, and the
// rest of the request keeps that size. Only a single work whose write
// overruns fails the request. Every work is still written exactly once, so
// the rows and the answer are those of an unsplit run.
template <class Chunk>
asio::awaitable<Result<uint64_t, StorageError>> run_chunks(storage::Storage storage,
                                                           std::vector<int64_t> ids, Chunk chunk) {
  uint64_t total = 0;
  size_t size = kWorkTagsChunk;
  for (size_t first = 0; first < ids.size();) {
    const size_t last = std::min(ids.size(), first + size);
    std::vector<int64_t> part(ids.begin() + static_cast<std::ptrdiff_t>(first),
                              ids.begin() + static_cast<std::ptrdiff_t>(last));
    auto step = [chunk, part = std::move(part)](sqlite3* db) { return chunk(db, part); };
    auto write = organizer_write(storage, std::move(step));
    auto counted = co_await std::move(write);
    if (!counted) {
      if (counted.error().template is<storage::DeadlineExceeded>() && last - first > 1) {
        size = (last - first) / 2;
        continue;
      }
      co_return Err{std::move(counted).error()};
    }
    storage::raise_tag_generation();
    total += *counted;
    first = last;
  }
  co_return total;
}

asio::awaitable<CommandResult> add_work_tags_command(CommandRequest& request) {
  CO_TRY(const AddWorkTagsArgs args, decode_args<AddWorkTagsArgs>(request));
  auto state = managed<DesktopState>(request, "state");
  if (!state) co_return Err{state.error()};
  std::vector<int64_t> ids = taken_work_ids(args.work_ids);
  auto names = kept_tag_names(args.names);
  if (!names) co_return organizer_failure(coded(names.error()));

  auto chunk = [names = std::move(names).value(), clock = (*state)->clock](
                   sqlite3* db, const std::vector<int64_t>& part) {
    return add_work_tags_chunk(db, part, names, stamp_ms(*clock));
  };
  auto run = run_chunks((*state)->storage, std::move(ids), std::move(chunk));
  auto total = co_await std::move(run);
  if (!total) co_return organizer_failure(std::move(total).error());
  publish_library_progress(**state);
  co_return raw_json_answer(std::to_string(*total));
}

asio::awaitable<CommandResult> remove_work_tag_command(CommandRequest& request) {
  CO_TRY(const RemoveWorkTagArgs args, decode_args<RemoveWorkTagArgs>(request));
  auto state = managed<DesktopState>(request, "state");
  if (!state) co_return Err{state.error()};
  if (args.tag_id < 1) co_return organizer_failure(coded(kInvalidTagId));
  std::vector<int64_t> ids = taken_work_ids(args.work_ids);

  auto chunk = [tag_id = args.tag_id, clock = (*state)->clock](sqlite3* db,
                                                               const std::vector<int64_t>& part) {
    return remove_work_tag_chunk(db, part, tag_id, stamp_ms(*clock));
  };
  auto run = run_chunks((*state)->storage, std::move(ids), std::move(chunk));
  auto total = co_await std::move(run);
  if (!total) co_return organizer_failure(std::move(total).error());
  publish_library_progress(**state);
  co_return raw_json_answer(std::to_string(*total));
}

}  // namespace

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
