#include "translation/stage/targets_json.h"

#include "base/utf8.h"
#include "json/writer.h"

namespace corvale::translation::stage {

std::string targets_json(const std::vector<std::string>& targets) {
  std::string out = "[";
  for (const std::string& target : targets) {
    if (!is_well_formed_utf8(target)) return "[]";
    if (out.size() > 1) out += ',';
    json::append_escaped(out, target);
  }
  out += ']';
  return out;
}

}  // namespace corvale::translation::stage
