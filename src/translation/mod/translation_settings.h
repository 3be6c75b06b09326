// The user's translation settings as stored in the catalogue, and the filter
// that keeps only known target language codes.
//
//   TranslationSettings s = load_translation_settings(lease.db());
//   if (s.enabled) for (const std::string& target : s.targets) ...
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace corvale::translation {

struct TranslationSettings {
  bool enabled = true;
  // Known codes in the user's order, without duplicates, never empty.
  std::vector<std::string> targets;
  friend bool operator==(const TranslationSettings&, const TranslationSettings&) = default;
};

// The codes a translation can target: "ko", "en", "zh" (simplified Chinese)
// and "zh-hant" (traditional Chinese).
bool is_translation_target(const std::string& code);

// Keeps the elements that are byte for byte one of the known codes, each
// once (the first occurrence wins), in input order. May return an empty
// list; the caller decides what that means.
std::vector<std::string> normalize_translation_targets(std::vector<std::string> targets);

// Reads "translation.enabled" (a JSON boolean, default true) and
// "translation.targets" (a JSON array of strings, normalised; default
// ["ko"]) on a connection the caller holds. Never fails: a failed query, a
// missing row, a value of another shape or a list that normalises to nothing
// gives the default.
TranslationSettings load_translation_settings(sqlite3* db);

}  // namespace corvale::translation
