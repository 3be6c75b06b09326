#include "catalog/json_text.h"

#include "json/writer.h"

namespace corvale::catalog {

void append_json_string(std::string& out, std::string_view text) {
  json::append_escaped(out, text);
}

void append_json_f32(std::string& out, float value) { json::append_f32(out, value); }

}  // namespace corvale::catalog
