// Keeps names and glossary terms the same in every translated line: when a
// term occurs in the source line, its forms left untranslated and its other
// renderings (variants) in the translation become the term's one target.
//
//   HintTerm alice{.forms = {"アリス"}, .target = "앨리스", .variants = {"엘리스"}};
//   apply_glossary_to_line({alice}, false, "アリス、おいで", "엘리스, 이리 와");
//   // "앨리스, 이리 와"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "translation/glossary/hint_terms.h"

namespace corvale::translation {

// Terms are applied by the character count of their target, longest first
// (equal counts in list order), each once, triggered by the first of its
// forms that occurs in `source` (term_occurs). Forms of at least 2
// characters are replaced wherever they appear; a variant is replaced except
// right after a Hangul syllable (a middle dot between does not protect it)
// or, for an English target, next to an alphanumeric character on either
// side. Exact UTF-8 text, no folding.
std::string apply_glossary_to_line(const std::vector<HintTerm>& terms, bool english_target,
                                   std::string_view source, std::string_view translation);

}  // namespace corvale::translation
