// Compact JSON arrays of ids and texts: the form in which a list travels as
// one bound parameter to SQLite's json_each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvale::json {

// "[1,2,3]"
std::string int_array(const std::vector<int64_t>& values);
// "[\"a\",\"b\"]", each text JSON-escaped.
std::string text_array(const std::vector<std::string>& values);

}  // namespace corvale::json
