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
// the generate queue commands of generate_commands.h, the missing-file
// clean-up of clean_missing.h, the tagging pass of auto_tag.h, the filename
// parsing of parse_filenames.h, and the exchange export and folder chooser of
// exchange_commands.h.
// Each checks its arguments (command_checks.h), makes one catalogue call
// (catalog_ext/) and answers JSON; none publishes an event.
#pragma once

#include <memory>

#include "catalog/near_duplicates.h"
#include "commands/command_registry.h"

namespace corvale::commands {

void register_catalog_ext_commands(CommandRegistry& registry);

// The managed object through which the browsing commands group near
// duplicates: the perceptual hash grouping of catalog_ext/dedupe.h.
std::shared_ptr<catalog::NearDuplicateService> near_duplicate_service();

}  // namespace corvale::commands
