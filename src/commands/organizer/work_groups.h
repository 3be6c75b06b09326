// The organizer's groups: the library shown as groups of works by voice
// actor, circle or genre.
//
//   organize_groups {kind, perGroup?, maxGroups?}
//     -> [{"id":N|null,"name":"...","total":N,"works":[WorkRow...]}...]
//
// `kind` is exactly "voice_actor", "circle" or "genre"; any other text
// answers INVALID_GROUP before anything is read. perGroup (absent: 24) and
// maxGroups (absent: 60) are clamped to 1..60 and 1..200. The group list is
// the kind's browse list (most works first); each of its first maxGroups
// rows becomes a group holding the newest perGroup works of that value and
// the number of all of them, read one group after the other through the
// managed WorksListing (commands/works_listing.h). Last comes the group of
// the works without a value of the kind (id null, name ""), when there is
// any such work. Any failed read fails the whole command. Nothing is
// written or published.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_registry.h"
#include "commands/works_listing.h"
#include "organize/browse/browse_rows.h"
#include "records/media_filter.h"

namespace corvale::commands {

inline constexpr std::string_view kInvalidGroup = "INVALID_GROUP";

inline constexpr uint32_t kDefaultPerGroup = 24;
inline constexpr uint32_t kMaxPerGroup = 60;
inline constexpr uint32_t kDefaultMaxGroups = 60;
inline constexpr uint32_t kMaxGroups = 200;

enum class GroupKind { VoiceActor, Circle, Genre };

// The kind named by exactly its text, or none.
std::optional<GroupKind> parse_group_kind(std::string_view kind);

// The request's value, or `fallback` when absent, clamped to 1..`most`.
uint32_t clamp_group_count(std::optional<uint32_t> value, uint32_t fallback, uint32_t most);

// The works filter of one group of the kind (only the kind's fields set),
// and the filter of the works that lack the kind's value.
records::MediaFilter group_filter(GroupKind kind, int64_t value_id);
records::MediaFilter missing_filter(GroupKind kind);

struct WorkGroup {
  std::optional<int64_t> id;  // none: the group of works without a value
  std::string name;
  int64_t total = 0;
  std::vector<records::WorkRow> works;
};

// The groups of the first `max_groups` rows of `values`, each read through
// `listing`, then the group without a value when its total is above 0.
// Blocking, one read after the other; the first failure ends it.
Result<std::vector<WorkGroup>, storage::StorageError> read_work_groups(
    const storage::Storage& storage, const WorksListing& listing, GroupKind kind,
    const std::vector<organize::browse::NameCountRow>& values, uint32_t max_groups,
    uint32_t per_group);

std::string work_groups_json(const std::vector<WorkGroup>& groups);

void register_work_group_commands(CommandRegistry& registry);

}  // namespace corvale::commands
