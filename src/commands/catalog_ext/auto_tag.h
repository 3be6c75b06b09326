// The command that links performers, studios and user tags to media items
// whose file paths name them (the pass of catalog_ext/tasks.h):
//
//   auto_tag {scope?: AutoTagScope}
//     -> {"scanned":n,"performers_linked":n,"studios_linked":n,"tags_linked":n}
//
// `scope` is an object with the members performers, studios, tags (booleans,
// true when absent), media_ids (a list of ids or null) and root_id (an id
// or null); the same five values are taken as an array in that order (at
// most five). Absent or null: every default. Unknown members are ignored;
// a member given twice, a boolean member that is not a JSON boolean, an id
// that is not an integer or a scope of any other JSON kind is an argument
// error. On success the library progress is published; a failure answers
// its storage error ("INVALID_IDS" for more than 10,000 ids or one below 1).
#pragma once

#include <string>

#include "base/result.h"
#include "catalog_ext/tasks.h"
#include "commands/command_registry.h"
#include "json/value.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::commands {

// The scope as sent, or the reason it is refused.
Result<catalog_ext::AutoTagScope, std::string> read_auto_tag_scope(const json::Value* value);

std::string write_auto_tag_counts(const catalog_ext::AutoTagCounts& counts);

void register_auto_tag_command(CommandRegistry& registry);

// The pass as the step after a root's scan runs it: on the shared runtime
// while the calling thread (the scan driver's own) waits; never call it
// from a runtime task.
Result<catalog_ext::AutoTagCounts, storage::StorageError> run_auto_tag_and_wait(
    const storage::Storage& storage, catalog_ext::AutoTagScope scope);

}  // namespace corvale::commands
