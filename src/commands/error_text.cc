#include "commands/error_text.h"

#include "json/json.h"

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

std::string error_params(
    std::initializer_list<std::pair<std::string_view, std::string_view>> params) {
  std::string out = "{";
  for (const auto& [name, text] : params) {
    if (out.size() > 1) out += ',';
    json::append_escaped(out, name);
    out += ':';
    json::append_escaped(out, text);
  }
  out += '}';
  return out;
}

}  // namespace corvale::commands
