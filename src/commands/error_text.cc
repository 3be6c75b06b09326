/*
 * Turns a command error into its wire text by the form of its code, with the joining of name and
 * detail left to the records helpers.
 */
#include "commands/error_text.h"

#include "records/error_text.h"

namespace corvale::commands {

std::string encode_error_text(const CommandError& error) {
  switch (error.code.form) {
    case ErrorCode::Form::Text: return error.detail;
    case ErrorCode::Form::Prefixed: return records::prefixed_text(error.code.name, error.detail);
    // Goes on to the return below, with or without a detail.
    case ErrorCode::Form::Code: break;
  }
  return records::coded_text(error.code.name, error.detail);
}

std::string error_params(
    std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
  return records::text_params(params);
}

}  // namespace corvale::commands
