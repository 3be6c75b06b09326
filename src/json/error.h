// JsonError: why a JSON text could not be read into a value.
//
// `message` is the reader's own text ("missing field `id`", "trailing
// characters", ...); `line` and `column` give where it was found (1-based line,
// column counted in bytes from the line start, 0 when there is no position).
// `to_string()` is the text a caller shows: the message followed by
// " at line L column C" when the error has a position.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace corvale::json {

struct JsonError {
  std::string message;
  uint64_t line = 0;
  uint64_t column = 0;

  std::string to_string() const;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// The result of a read step that yields no value.
using Status = Result<void, JsonError>;

}  // namespace corvale::json
