// The search commands' error codes and the one mapping of a search failure
// to a command error:
//   no service yet, or none installed  search_model_loading, search_model_missing
//   the sync pass had more to do       search_index_busy
//   the model process failed           SEARCH_MODEL_FAILED {"detail": its text}
//   the vector table failed            SEARCH_INDEX_FAILED {"detail": its text}
//   the catalogue mapping failed       storage_command_error ("STORAGE_ERROR: ...")
// The texts of the model and the table may themselves be codes
// ("search_query_length"), which the interface reads from the detail.
//
//   if (!ids) co_return Err{search_command_error(std::move(ids).error())};
#pragma once  // Map: docs/architecture.md#commands

#include "commands/command_errors.h"
#include "semantic_service/search/search.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode SEARCH_MODEL_LOADING{"search_model_loading"};
inline constexpr ErrorCode SEARCH_MODEL_MISSING{"search_model_missing"};
inline constexpr ErrorCode SEARCH_INDEX_BUSY{"search_index_busy"};
inline constexpr ErrorCode SEARCH_MODEL_FAILED{"SEARCH_MODEL_FAILED"};
inline constexpr ErrorCode SEARCH_INDEX_FAILED{"SEARCH_INDEX_FAILED"};
}  // namespace codes

CommandError search_command_error(semantic_service::SearchFailure failure);

}  // namespace corvale::commands
