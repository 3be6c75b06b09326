// The search commands over the semantic service, which they find through
// the request's managed SemanticServiceCell; a cell that is missing or still
// empty answers "search_model_loading" before anything else runs.
//
// semantic_search {query}: the media ids of semantic_service::search as a
// JSON array, best first ([] when nothing matches).
//
// scene_search {query, limit?}: the scene rows of the first `limit` ids of
// that search, in rank order, each {media_id, work_id, work_title,
// cover_id, media_title}. `limit` is an unsigned 32-bit integer: absent
// means 100, above 300 is 300, 0 is 1 (the search itself gives at most 128
// ids). No id: [] without reading the catalogue; otherwise the rows are read
// on one blocking task (semantic_service::scene_search).
//
// A missing `query`, or a `limit` that is not an unsigned 32-bit integer, is
// the argument error. Every other failure answers its code
// (semantic_errors.h): search_index_busy, SEARCH_MODEL_FAILED or
// SEARCH_INDEX_FAILED with the step's text as the detail, STORAGE_ERROR.
#pragma once

#include "commands/command_registry.h"

namespace corvale::commands {

void register_semantic_commands(CommandRegistry& registry);

}  // namespace corvale::commands
