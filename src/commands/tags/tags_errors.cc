#include "commands/tags/tags_errors.h"

#include <utility>

#include "storage/id_list.h"

namespace corvale::commands {

CommandError tags_command_error(TagsError error) {
  if (const auto* fault = std::get_if<TagsFault>(&error)) {
    switch (*fault) {
      case TagsFault::InvalidWorks: return CommandError{ErrorCode{storage::kInvalidWorks}, {}};
    }
    return CommandError{codes::HANDLER_FAILED, {}};
  }
  return storage_command_error(std::move(std::get<storage::StorageError>(error)),
                               codes::MEDIA_MISSING);
}

std::string to_string(const TagsError& error) { return tags_command_error(error).text(); }

}  // namespace corvale::commands
