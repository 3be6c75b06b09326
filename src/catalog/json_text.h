// The few JSON text forms the catalogue details need, appended to text the
// caller builds; they are the JSON kit's own forms (json/writer.h): strings escape only '"', '\'
// and U+0000-U+001F (short escapes where they exist, else \u00XX in lower-case hex); 32-bit floats
// in their shortest round-trip decimal.
#pragma once

#include <string>
#include <string_view>

namespace corvale::catalog {

// Appends the text as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);

// Appends a 32-bit float: the shortest decimal that reads back as the same
// float; plain with a fractional part when its decimal exponent lies in
// -6..12 ("0.0", "12.0", "0.5"), else d[.ddd]eE with the exponent's minus
// sign only ("1e-7", "1.5e13"), as the project's JSON writer does; not
// finite: null.
void append_json_f32(std::string& out, float value);

}  // namespace corvale::catalog
