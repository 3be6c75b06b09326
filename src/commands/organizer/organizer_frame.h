// What every organizer command shares: how its catalogue reads are run and
// how a failure becomes the text the interface receives.
//
// Arguments are read with decode_args (commands/command_args.h) from one
// record per command, fields in the command's argument order. The types
// used are exactly these, with the dispatcher's strict reading:
//   int64_t                  a JSON integer of the signed 64-bit range (5.0,
//                            "5" and 9223372036854775808 are refused)
//   uint32_t                 a JSON integer from 0 to 4294967295
//   bool                     true or false only (1 and "true" are refused)
//   std::string              any JSON string
//   std::vector<std::string> an array of strings only
//   std::vector<int64_t>     an array of such integers only
//   std::optional<T>         the key absent or null: empty
// The first field that is missing or refused answers
//   "invalid args `<key>` for command `<name>`: <reason>".
//
// Course of a command that writes:
//   CO_TRY(const Args args, decode_args<Args>(request));
//   auto write = organize::some_write(state.storage, args..., state.clock);
//   auto done = co_await std::move(write);    // checks, then one transaction
//   if (!done) co_return organizer_failure(std::move(done).error());
//   publish_library_progress(state);          // once, before the answer
//   co_return raw_json_answer("null");
//
// The writes are those of organize/ (organize/store/, organize/shelves/):
// each checks its arguments before any write, refusing with a coded error,
// and runs its steps alone on the catalogue writer inside BEGIN IMMEDIATE
// under its budget; a step that fails, returns a coded refusal or passes its
// budget leaves nothing behind. A read goes through storage::read_on_lease under a
// label naming the read by its module path; the lease ends with the read.
// Nothing here takes a lock or starts a thread.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "commands/catalogue_task.h"
#include "commands/command_errors.h"
#include "commands/command_request.h"
#include "storage/storage_error.h"

namespace corvale::commands {

// The refusal carrying `code`, which the command answers bare.
inline storage::StorageError coded(std::string_view code) {
  return storage::StorageError{storage::Refusal{code}};
}

// The command's answer for a failed check or catalogue step: the bare code
// of a refusal, MEDIA_MISSING for a row that had to exist and did not,
// otherwise "STORAGE_ERROR: " and the error's message.
CommandResult organizer_failure(storage::StorageError error);

}  // namespace corvale::commands
