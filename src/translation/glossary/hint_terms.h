// The hint terms of a work for one target language: for each credited name
// and glossary source, the forms to look for in a source line, the one
// rendering to use in the translation, and the other renderings that must be
// replaced by it.
//
//   HintTerms t = build_hint_terms("ko", names, pairs);
//   // 綾瀬ゆき without a pair: forms {ゆき, ユキ}, target 유키, kind 1
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "translation/glossary/credit_names.h"
#include "translation/glossary/glossary_loaders.h"

namespace corvale::translation {

inline constexpr size_t kMaxHintTerms = 32;

struct HintTerm {
  std::vector<std::string> forms;  // the name, then its hiragana and katakana forms
  std::string target;              // trimmed, never empty
  std::vector<std::string> variants;
  uint8_t kind = 0;  // 0 glossary only, 1 character, 2 voice actor, 3 circle
  friend bool operator==(const HintTerm&, const HintTerm&) = default;
};

struct HintTerms {
  std::vector<HintTerm> terms;  // by kind, then creation order; at most 32
  bool english_target = false;
  friend bool operator==(const HintTerms&, const HintTerms&) = default;
};

// Appends a term unless the target is blank, the form empty or already a
// form of another term. Variants keep only those of at least 2 characters
// that differ from the target, are not part of it and are new.
void push_hint_term(std::vector<HintTerm>& terms, std::string_view form, std::string_view target,
                    const std::vector<std::string>& variants, uint8_t kind);

HintTerms build_hint_terms(std::string_view target, const CreditNames& names,
                           const std::vector<GlossaryPair>& pairs);

}  // namespace corvale::translation
