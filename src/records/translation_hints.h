// Hints: what a translation batch is told about its work: glossary terms
// (source text, target text) and the Korean speech level, held strictly or
// not.
//
// JSON form: {"terms":[["源","target"],…],"tone":null|"banmal"|"jondaetmal",
// "strict":false}, every key written. On reading every key is optional (no
// terms, no tone, not strict); a term is an array of exactly two strings
// ("a tuple of size 2"); a speech level is its exact name or {"name":null},
// any other name refused listing "banmal" and "jondaetmal". Unknown keys are
// skipped, a repeated key is refused.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"

namespace corvale::records {

enum class SpeechLevel { Banmal, Jondaetmal };
CORVALE_JSON_ENUM(SpeechLevel, "SpeechLevel", "banmal", "jondaetmal");

// One glossary entry: the source text and the translation to use for it.
using TermPair = std::pair<std::string, std::string>;

struct Hints {
  std::vector<TermPair> terms;
  std::optional<SpeechLevel> tone;  // none: not decided
  bool strict = false;
  friend bool operator==(const Hints&, const Hints&) = default;
};
CORVALE_JSON_RECORD(Hints, "Hints", CORVALE_FIELD(terms).or_default(),
                    CORVALE_FIELD(tone).or_default(), CORVALE_FIELD(strict).or_default());

}  // namespace corvale::records
