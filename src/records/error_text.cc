#include "records/error_text.h"

#include "json/json.h"

namespace corvale::records {

std::string coded_text(std::string_view code, std::string_view detail) {
  std::string out(code);
  if (detail.empty()) return out;
  out += ' ';
  out += detail;
  return out;
}

std::string prefixed_text(std::string_view code, std::string_view detail) {
  std::string out(code);
  out += ": ";
  out += detail;
  return out;
}

std::string text_params(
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

}  // namespace corvale::records
