// The tags family's error codes, its domain error and the one mapping of
// that error to command errors.
//
// The writes report their refusals from inside the transaction as
// catalogue refusals (INVALID_ID, REVISION_CONFLICT, MEDIA_MISSING), so that
// the writer rolls back; a decision whose row lookup finds nothing is the
// catalogue's no-row failure, also MEDIA_MISSING. A bad list of work ids is
// refused before any write.
//
//   if (!written) co_return command_error(tags_command_error(std::move(written).error()));
#pragma once

#include <string>
#include <variant>

#include "commands/command_errors.h"
#include "storage/storage_error.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode INVALID_ID{"INVALID_ID"};
inline constexpr ErrorCode REVISION_CONFLICT{"REVISION_CONFLICT"};
}  // namespace codes

enum class TagsFault {
  InvalidWorks,  // empty, more than 500 entries, an id below 1
};

using TagsError = std::variant<TagsFault, storage::StorageError>;

// The command error of a failed tags operation.
CommandError tags_command_error(TagsError error);
// The text the interface receives for `error`.
std::string to_string(const TagsError& error);

}  // namespace corvale::commands
