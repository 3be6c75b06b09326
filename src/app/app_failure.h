// AppFailure: why an application operation (opening an address, starting
// the eraser) did not happen, as the interface code it answers with and the
// code's parameters. The command layer answers it as that code
// (commands/app_errors.h); its display text is the same form:
//
//   AppFailure{kExternalOpenStart}                  "EXTERNAL_OPEN.start"
//   app_failure(kExternalOpen, "status", "exit code: 1")
//                                       "EXTERNAL_OPEN {\"status\":\"exit code: 1\"}"
#pragma once  // Map: docs/architecture.md#app

#include <string>
#include <string_view>

namespace corvale::app {

struct AppFailure {
  // A constant of static storage duration ("EXTERNAL_URL.scheme").
  std::string_view code;
  // A JSON object of string parameters, or empty when the code has none.
  std::string params;
  friend bool operator==(const AppFailure&, const AppFailure&) = default;
};

// The code with one string parameter.
AppFailure app_failure(std::string_view code, std::string_view key, std::string_view value);

// The code, and with parameters one blank and the object.
std::string to_string(const AppFailure& failure);

}  // namespace corvale::app
