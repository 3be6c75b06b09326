#include "app/erase_plan.h"

#include <functional>
#include <set>

#include "base/utf8.h"
#include "json/reader.h"
#include "json/writer.h"

namespace corvale::app {
namespace {

// Reads exactly {"identifier": string, "paths": [string...], ...}, where
// unknown members may hold any value but may not repeat.
json::Status read_plan(json::Reader& r, Plan& plan) {
  TRY(r.begin_object());
  bool seen_identifier = false;
  bool seen_paths = false;
  std::set<std::string, std::less<>> other_keys;
  std::string_view key;
  while (TRY(r.next_key(key))) {
    if (key == "identifier") {
      if (seen_identifier) return Err{r.error("duplicate field `identifier`")};
      seen_identifier = true;
      TRY(r.read_string(plan.identifier));
    } else if (key == "paths") {
      if (seen_paths) return Err{r.error("duplicate field `paths`")};
      seen_paths = true;
      TRY(r.begin_array());
      while (TRY(r.next_element())) TRY(r.read_string(plan.paths.emplace_back()));
    } else {
      if (!other_keys.emplace(key).second) return Err{r.error("duplicate field")};
      TRY(r.skip_value());
    }
  }
  if (!seen_identifier || !seen_paths) return Err{r.error("missing field")};
  return r.finish();
}

}  // namespace

Result<std::string, Error> encode_plan(const Plan& plan) {
  if (!is_well_formed_utf8(plan.identifier)) return Err{Error{"the identifier is not valid UTF-8"}};
  std::string out = "{\"identifier\":";
  json::append_escaped(out, plan.identifier);
  out += ",\"paths\":[";
  for (size_t i = 0; i < plan.paths.size(); ++i) {
    if (!is_well_formed_utf8(plan.paths[i])) return Err{Error{"a path is not valid UTF-8"}};
    if (i) out.push_back(',');
    json::append_escaped(out, plan.paths[i]);
  }
  out += "]}\n";
  return out;
}

std::optional<Plan> parse_plan(std::string_view text) {
  if (!is_well_formed_utf8(text)) return std::nullopt;
  // Unknown members may nest as deep as the reader allows at all.
  json::Reader reader(text, json::ReadOptions{.max_depth = json::kMaxDepthCeiling});
  Plan plan;
  if (!read_plan(reader, plan).ok()) return std::nullopt;
  return plan;
}

}  // namespace corvale::app
