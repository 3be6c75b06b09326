// JSON string literals: the text between and including the quotes, with the
// escapes JSON requires (quote, backslash, control characters). Other bytes,
// UTF-8 included, are written as they are (the JSON kit's string form).
#pragma once

#include <string>
#include <string_view>

namespace corvale::app {

std::string json_quote(std::string_view text);

}  // namespace corvale::app
