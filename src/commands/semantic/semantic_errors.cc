#include "commands/semantic/semantic_errors.h"

#include <utility>

#include "commands/error_text.h"

namespace corvale::commands {

CommandError search_command_error(semantic_service::SearchFailure failure) {
  using Step = semantic_service::SearchFailure::Step;
  switch (failure.step) {
    case Step::Busy: return CommandError{codes::SEARCH_INDEX_BUSY, {}};
    case Step::Model:
      return CommandError{codes::SEARCH_MODEL_FAILED, error_params({{"detail", failure.text}})};
    case Step::Index:
      return CommandError{codes::SEARCH_INDEX_FAILED, error_params({{"detail", failure.text}})};
    case Step::Catalogue: break;
  }
  if (failure.storage) return storage_command_error(std::move(*failure.storage), std::nullopt);
  return CommandError{codes::STORAGE_ERROR, std::move(failure.text)};
}

}  // namespace corvale::commands
