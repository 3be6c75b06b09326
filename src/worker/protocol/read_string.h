// read_string: the text reader every worker-side request and configuration
// reader shares. Reads one JSON string at the reader's position (whitespace
// first), resolving escapes; anything else is the reader's invalid-type
// error ("invalid type: integer `5`, expected a string"), a raw control
// character or invalid UTF-8 its own error, end of input "EOF while parsing
// a value".
#pragma once  // Map: docs/architecture.md#worker

#include <string>

#include "base/result.h"
#include "json/reader.h"

namespace corvale::worker {

Result<std::string, json::JsonError> read_string(json::Reader& r);

}  // namespace corvale::worker
