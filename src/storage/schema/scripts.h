// Stand-in for the catalogue's migration scripts until the real ones land.
#pragma once

#include <string_view>

namespace corvale::storage {
constexpr int kSchemaVersion = 14;
// The script of `version` (1..14); empty when out of range.
std::string_view schema_script(int version);
}  // namespace corvale::storage
