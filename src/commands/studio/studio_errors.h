// The studio family's error mapping. The studio reports every refusal as a
// catalogue refusal (studio/studio_codes.h), also from inside a write
// transaction; each reaches the interface as its bare code. A read that had
// to find a row and found none is MEDIA_MISSING; any other catalogue
// failure is "STORAGE_ERROR: " and its text.
//
//   if (!listed) co_return command_error(studio_command_error(std::move(listed).error()));
#pragma once

#include "commands/command_errors.h"
#include "storage/storage_error.h"

namespace corvale::commands {

namespace codes {
// A pack import whose matched track the subtitle queue did not take, when
// the queue kept no error of its own for the answer.
inline constexpr ErrorCode SUBTITLES_REFUSED{"SUBTITLES_REFUSED"};
}  // namespace codes

// The command error of a failed studio operation.
CommandError studio_command_error(storage::StorageError error);

}  // namespace corvale::commands
