#include "app/json_text.h"

#include "json/writer.h"

namespace corvale::app {

std::string json_quote(std::string_view text) {
  std::string out;
  json::append_escaped(out, text);
  return out;
}

}  // namespace corvale::app
