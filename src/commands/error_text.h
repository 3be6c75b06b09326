// The wire text of a command error: the one writer of the text the
// interface receives when a command fails (its forms written by
// records/error_text.h, which the status texts of services share). Everything before it keeps the
// failure as a CommandError (a code with its form, and the detail); the
// shell's reply writes the text with encode_error_text, and the interface
// reads it back with its one decoder (ui/src/i18n/errors.ts).
//
// The forms, by the code's Form:
//   Code, no detail    the name alone                 "MEDIA_MISSING"
//   Code, a detail     the name, one blank, the detail "FILE_CHANGED.rescan {\"path\":\"a\"}"
//                      (a JSON object of parameters, or words the code carries)
//   Prefixed           the name, ": ", the detail     "STORAGE_ERROR: SQLite: ..."
//   Text               the detail alone               "invalid args `id` for command `x`: ..."
//
//   reply.fail(encode_error_text(result.error()));
//
// error_params writes the JSON object of a Code-form detail from its named
// texts, in the order given:
//   CommandError{codes::CACHE_IO_CREATE, error_params({{"path", p}, {"cause", c}})}
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_request.h"

namespace corvale::commands {

std::string encode_error_text(const CommandError& error);

// {"name":"text",...}: each name and text a JSON string.
std::string error_params(
    std::initializer_list<std::pair<std::string_view, std::string_view>> params);

}  // namespace corvale::commands
