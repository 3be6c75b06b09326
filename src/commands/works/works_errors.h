// The works family's error codes and the one mapping of its failures to
// command errors. Hiding works ends in one error text (a code of this file,
// SCAN_IN_PROGRESS.remove, or a failed plan's storage text, where a work
// without a row is MEDIA_MISSING as for every catalogue read of a work).
#pragma once

#include <string>

#include "commands/command_errors.h"

namespace corvale::commands {

namespace codes {
inline constexpr ErrorCode INVALID_WORKS{"INVALID_WORKS"};
inline constexpr ErrorCode WORK_UNSAFE{"WORK_UNSAFE"};
}  // namespace codes

CommandError works_command_error(const std::string& text);

}  // namespace corvale::commands
