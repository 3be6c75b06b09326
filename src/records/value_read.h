// Reading a typed record from a JSON value that the command layer has already
// parsed: the value is written back to text and read by the strict reader, so
// the same rules and error texts apply as for text input.
#pragma once

#include "base/result.h"
#include "json/json.h"

namespace corvale::records {

template <class T>
Result<T, json::JsonError> read_from_value(const json::Value& value) {
  return json::from_json<T>(json::to_json(value));
}

}  // namespace corvale::records
