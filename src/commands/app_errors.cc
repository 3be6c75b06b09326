/*
 * Moves an application failure's code and parameters into a command error, changing neither.
 */
#include "commands/app_errors.h"

#include <utility>

namespace corvale::commands {

CommandError app_command_error(app::AppFailure failure) {
  return CommandError{ErrorCode{failure.code}, std::move(failure.params)};
}

}  // namespace corvale::commands
