// The target list as the statements of the translation stage take it: one
// JSON array text bound as a single parameter and expanded in SQL with
// json_each, so the list never becomes part of a statement's text.
//
//   std::string targets = targets_json({"ko", "en"});   // ["ko","en"]
#pragma once

#include <string>
#include <vector>

namespace corvale::translation::stage {

// The compact JSON array of the codes in order, or "[]" when a code cannot
// be written as JSON text (it is not well-formed UTF-8). "[]" matches no
// job.
std::string targets_json(const std::vector<std::string>& targets);

}  // namespace corvale::translation::stage
