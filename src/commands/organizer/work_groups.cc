#include "commands/organizer/work_groups.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "commands/catalogue_task.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/organizer/organizer_frame.h"
#include "json/writer.h"
#include "organize/browse/browse_lists.h"

namespace corvale::commands {
namespace {

namespace browse = organize::browse;
using storage::StorageError;

struct GroupsArgs {
  std::string kind;
  std::optional<uint32_t> per_group;
  std::optional<uint32_t> max_groups;
};
CORVALE_JSON_RECORD(GroupsArgs, "GroupsArgs", CORVALE_FIELD(kind),
                    CORVALE_FIELD(per_group).rename("perGroup"),
                    CORVALE_FIELD(max_groups).rename("maxGroups"));

std::string_view kind_text(GroupKind kind) {
  switch (kind) {
    case GroupKind::VoiceActor: return "voice_actor";
    case GroupKind::Circle: return "circle";
    case GroupKind::Genre: return "genre";
  }
  return "";
}

// The kind's group list: voice actors and circles up to the group count,
// genres as their list gives them (at most 200).
asio::awaitable<Result<std::vector<browse::NameCountRow>, StorageError>> group_values(
    storage::Storage storage, GroupKind kind, uint32_t max_groups) {
  switch (kind) {
    case GroupKind::VoiceActor: {
      auto read = browse::list_people(storage, "voice_actor", "", max_groups);
      co_return co_await std::move(read);
    }
    case GroupKind::Circle: {
      auto read = browse::list_circles(storage, "", max_groups);
      co_return co_await std::move(read);
    }
    case GroupKind::Genre: {
      auto read = browse::list_field_tags(storage, "genre");
      co_return co_await std::move(read);
    }
  }
  co_return std::vector<browse::NameCountRow>{};
}

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> organize_groups_command(CommandRequest& request) {
  CO_TRY(const GroupsArgs args, decode_args<GroupsArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  const uint32_t per_group = clamp_group_count(args.per_group, kDefaultPerGroup, kMaxPerGroup);
  const uint32_t max_groups = clamp_group_count(args.max_groups, kDefaultMaxGroups, kMaxGroups);
  const std::optional<GroupKind> kind = parse_group_kind(args.kind);
  if (!kind) co_return organizer_failure(coded(kInvalidGroup));
  CO_TRY(auto listing, managed<WorksListing>(request, "works listing"));

  storage::Storage storage = *catalogue;
  auto read = group_values(storage, *kind, max_groups);
  auto values = co_await std::move(read);
  if (!values) co_return organizer_failure(std::move(values).error());

  auto job = [storage, listing, kind = *kind, values = std::move(values).value(), max_groups,
              per_group](const std::shared_ptr<storage::ReadPool>&) {
    return read_work_groups(storage, *listing, kind, values, max_groups, per_group);
  };
  auto groups = co_await catalogue_task(storage, std::move(job));
  if (!groups) co_return organizer_failure(std::move(groups).error());
  co_return raw_json_answer(work_groups_json(*groups));
}

}  // namespace

std::optional<GroupKind> parse_group_kind(std::string_view kind) {
  for (const GroupKind k : {GroupKind::VoiceActor, GroupKind::Circle, GroupKind::Genre})
    if (kind == kind_text(k)) return k;
  return std::nullopt;
}

uint32_t clamp_group_count(std::optional<uint32_t> value, uint32_t fallback, uint32_t most) {
  return std::clamp(value.value_or(fallback), uint32_t{1}, most);
}

records::MediaFilter group_filter(GroupKind kind, int64_t value_id) {
  records::MediaFilter filter;
  switch (kind) {
    case GroupKind::VoiceActor:
      filter.person_id = value_id;
      filter.person_role = "voice_actor";
      break;
    case GroupKind::Circle: filter.circle_id = value_id; break;
    case GroupKind::Genre: filter.tag_id = value_id; break;
  }
  return filter;
}

records::MediaFilter missing_filter(GroupKind kind) {
  records::MediaFilter filter;
  filter.missing = std::string(kind_text(kind));
  return filter;
}

Result<std::vector<WorkGroup>, StorageError> read_work_groups(
    const storage::Storage& storage, const WorksListing& listing, GroupKind kind,
    const std::vector<browse::NameCountRow>& values, uint32_t max_groups, uint32_t per_group) {
  std::vector<WorkGroup> groups;
  const size_t taken = std::min<size_t>(values.size(), max_groups);
  groups.reserve(taken + 1);
  for (size_t i = 0; i < taken; ++i) {
    WorksSlice slice =
        TRY(listing.first_works(storage, group_filter(kind, values[i].id), per_group));
    groups.push_back(WorkGroup{values[i].id, values[i].name, slice.total, std::move(slice.works)});
  }
  WorksSlice rest = TRY(listing.first_works(storage, missing_filter(kind), per_group));
  if (rest.total > 0)
    groups.push_back(WorkGroup{std::nullopt, "", rest.total, std::move(rest.works)});
  return groups;
}

std::string work_groups_json(const std::vector<WorkGroup>& groups) {
  json::Writer w;
  w.begin_array();
  for (const WorkGroup& group : groups) {
    w.begin_object();
    w.key("id");
    if (group.id)
      w.write_i64(*group.id);
    else
      w.write_null();
    w.key("name");
    w.write_string(group.name);
    w.key("total");
    w.write_i64(group.total);
    records::write_work_row(w, "works", group.works);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

void register_work_group_commands(CommandRegistry& registry) {
  registry.add_task("organize_groups", &organize_groups_command);
}

}  // namespace corvale::commands
