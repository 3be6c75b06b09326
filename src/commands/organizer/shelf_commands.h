// The shelf commands of the organizer family.
//
// Reads (one read task each, nothing written, no progress published):
//   shelf_list {parent?}  the children of `parent` (top level when absent or
//                         null) as [{id,parent_id,name,works,shelves,
//                         cover_ids}], "[]" for an unknown parent
//   shelf_all {}          every path as [{id,path}], path names joined by " / "
//   shelf_trail {id}      [{id,path}] from the top down to `id`, `path` the
//                         shelf's own name; SHELF_MISSING
// Writes (the whole writes of organize/shelves, library progress published
// once after success and before the answer):
//   shelf_create {parent?, name}  the new shelf's id; a taken name numbered
//   shelf_rename {id, name}       null; SHELF_MISSING
//   shelf_move {id, parent?}      null; SHELF_INTO_ITSELF, SHELF_MISSING
//   shelf_delete {id}             null; SHELF_MISSING
//   shelf_put {workIds, shelf?}   the count of changed placements; the ids
//                                 above 0, the first shelf::kPutMaxIds, in
//                                 chunks of shelf::kPutChunk a transaction
//                                 (not atomic across chunks; the first
//                                 failing chunk ends it)
// Names pass normalize_shelf_name before any write: SHELF_NAME_EMPTY,
// SHELF_NAME_TOO_LONG. Failures answer as organizer_failure says.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_shelf_commands(CommandRegistry& registry);

}  // namespace corvale::commands
