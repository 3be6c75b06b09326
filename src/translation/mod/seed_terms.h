// The seed terms: forms of address and the vocabulary of ear-care and
// comfort audio, each with its equivalent in the target languages, which the
// prompt builder lists next to a line that holds the Japanese form.
//
//   for (const SeedTerm& t : seed_terms())
//     if (auto ko = seed_equivalent(t, "ko")) ...
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace corvale::translation {

struct SeedTerm {
  std::string_view ja;
  // Equivalents for "ko", "zh", "zh-hant" and "en"; empty where the language
  // has none (the row is then not offered for that target).
  std::string_view ko;
  std::string_view zh;
  std::string_view zh_hant;
  std::string_view en;
};

// The 38 rows, in their fixed order.
std::span<const SeedTerm> seed_terms();

// The row's equivalent for the exact target code "ko", "zh", "zh-hant" or
// "en"; none for an empty cell or any other code.
std::optional<std::string_view> seed_equivalent(const SeedTerm& term, std::string_view target);

}  // namespace corvale::translation
