#include "commands/error_text.h"

namespace corvale::commands {

std::string encode_error_text(const CommandError& error) {
  switch (error.code.form) {
    case ErrorCode::Form::Text: return error.detail;
    case ErrorCode::Form::Prefixed: return std::string(error.code.name) + ": " + error.detail;
    case ErrorCode::Form::Code: break;
  }
  if (error.detail.empty()) return std::string(error.code.name);
  return std::string(error.code.name) + " " + error.detail;
}

}  // namespace corvale::commands
