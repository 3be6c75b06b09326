/*
 * Builds a failure whose params hold one key and value in object form, and renders a failure as
 * one line of text.
 */
#include "app/app_failure.h"

#include "json/writer.h"

namespace corvale::app {

AppFailure app_failure(std::string_view code, std::string_view key, std::string_view value) {
  std::string params = "{";
  json::append_escaped(params, key);
  params += ':';
  json::append_escaped(params, value);
  params += '}';
  return AppFailure{code, std::move(params)};
}

std::string to_string(const AppFailure& failure) {
  std::string out(failure.code);
  // Without params the code stands alone, with no trailing blank.
  if (failure.params.empty()) return out;
  out += ' ';
  out += failure.params;
  return out;
}

}  // namespace corvale::app
