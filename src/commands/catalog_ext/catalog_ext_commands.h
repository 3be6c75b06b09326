// The catalogue extension commands over settings, scan exclude patterns and
// play activity:
//   get_settings            {}                      -> {key: value, ...} (byte order of keys)
//   set_setting             {key, value}            -> null
//   list_exclude_patterns   {}                      -> [{"id":1,"pattern":"..."}, ...]
//   add_exclude_pattern     {pattern}               -> id
//   remove_exclude_pattern  {id}                    -> null
//   record_play             {mediaId}               -> playId
//   save_progress           {mediaId, playId?, resumeMs?, playedDeltaMs} -> null
//   set_subtitle_offset     {mediaId, offsetMs}     -> null
// and the generate queue commands of generate_commands.h.
// Each checks its arguments (command_checks.h), makes one catalogue call
// (catalog_ext/) and answers JSON; none publishes an event.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_catalog_ext_commands(CommandRegistry& registry);

}  // namespace corvale::commands
