// The plan that the desktop process hands to the eraser on its standard
// input: one line of compact JSON,
//   {"identifier":"com.quillory.organizer","paths":["/home/u/.local/share/...",...]}
// followed by a line feed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvale::app {

struct Plan {
  std::string identifier;
  std::vector<std::string> paths;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// The plan line, line feed included. Fails when the identifier or a path is
// not valid UTF-8.
Result<std::string, Error> encode_plan(const Plan& plan);

// Reads one plan from `text` (surrounding whitespace allowed). Empty when it
// is not valid UTF-8, not one JSON object, lacks a member, has a member of
// the wrong type, repeats a member, or has anything after the object.
// Unknown members are ignored.
std::optional<Plan> parse_plan(std::string_view text);

}  // namespace corvale::app
