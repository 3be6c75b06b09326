// The organizer's library reads, each one read of organize/browse written
// as JSON; none writes or publishes anything:
//
//   organize_stats          -> {"works","with_voice_actor","with_circle",
//                               "voice_actors","circles","suggestions"}
//   work_people             {workId} -> {"circle","voice_actors","illustrators",
//                               "writers","composers","tags","suggestions"}
//   list_people             {role, query?, limit?} -> [{id,name,works}...]
//   list_circles            {query?, limit?}       -> [{id,name,works}...]
//   list_field_tags         {namespace}            -> [{id,name,works}...]
//   library_classifications -> {"voice_actor","circle","illustrator","genre"}
//   library_work_types      -> [{"work_type","label","works"}...]
//
// The lists take the empty query and the limit 500 when the request names
// none (null counts as absent); the role, the query's length, the
// namespace and the limit's range are the browse reads' to check, which
// refuse with INVALID_FILTER. Every read follows the "library.all_ages_only"
// setting. In work_people the circle is null when the work has none, and
// every people row carries works 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "organize/browse/browse_rows.h"
#include "records/browse_rows.h"

namespace corvale::commands {

// The lists' limit when the request names none.
inline constexpr uint32_t kDefaultListLimit = 500;

// The rows as the interface's name-count records.
std::vector<records::NameCount> name_counts(std::vector<organize::browse::NameCountRow> rows);
// The rows (taken over) as the JSON array of {id, name, works} objects.
std::string serialize_people_rows(std::vector<organize::browse::NameCountRow> rows);

std::string library_stats_json(const organize::browse::LibraryStats& stats);
std::string work_people_json(const organize::browse::WorkPeople& people);
std::string classifications_json(const organize::browse::Classifications& lists);
std::string work_types_json(const std::vector<organize::browse::WorkTypeRow>& rows);

void register_library_list_commands(CommandRegistry& registry);

}  // namespace corvale::commands
