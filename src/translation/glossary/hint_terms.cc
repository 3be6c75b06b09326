/*
 * Turns credited names and glossary pairs into the capped list of terms for one target.
 * build_hint_terms walks characters, voices and circles, lets a glossary pair decide the rendering
 * where one matches and falls back to kana readings otherwise, then adds the pairs no name used.
 * Terms enter through push_hint_term, where the first term to claim a form keeps it, so the order
 * of these passes decides conflicts.
 */
#include "translation/glossary/hint_terms.h"

#include <algorithm>
#include <optional>
#include <set>

#include "text/unicode.h"
#include "translation/glossary/kana_readings.h"

namespace corvale::translation {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_kana_char(char32_t c) {
  return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30F6) || c == 0x30FC;
}

// The trailing run of at least two kana of a name that is not all kana (a
// kanji surname with a kana given name).
std::optional<std::string> trailing_kana(std::string_view name) {
  // An all-kana name needs no tail, since the whole of it can be read.
  if (is_kana_text(name)) return std::nullopt;
  const std::u32string chars = text::decode_utf8(name);
  size_t start = chars.size();
  while (start > 0 && is_kana_char(chars[start - 1])) --start;
  if (chars.size() - start < 2) return std::nullopt;
  return text::to_utf8(std::u32string_view(chars).substr(start));
}

// The reading of a kana form as the target's rendering, followed by its
// alternatives: Hangul for "ko", romaji for "en"; nothing otherwise.
std::vector<std::string> readings_of(std::string_view form, std::string_view target) {
  std::vector<std::string> out;
  if (!is_kana_text(form)) return out;
  if (target == "ko") {
    if (auto r = kana_to_hangul(form)) {
      out.push_back(*r);
      for (auto& v : hangul_variants(form)) out.push_back(std::move(v));
    }
  } else if (target == "en") {
    if (auto r = kana_to_romaji(form)) {
      out.push_back(*r);
      for (auto& v : romaji_variants(form)) out.push_back(std::move(v));
    }
  }
  return out;
}

}  // namespace

void push_hint_term(std::vector<HintTerm>& terms, std::string_view form, std::string_view target,
                    const std::vector<std::string>& variants, uint8_t kind) {
  const std::string trimmed(text::trim_white_space(target));
  if (trimmed.empty() || form.empty()) return;
  // Forms are compared byte for byte, yet a kana term also stores both scripts, so once ゆき is in,
  // a later ユキ is refused.
  for (const auto& term : terms) {
    if (contains(term.forms, form)) return;
  }
  HintTerm term;
  term.forms.emplace_back(form);
  if (is_kana_text(form)) {
    for (std::string f : {to_hiragana(form), to_katakana(form)}) {
      if (!contains(term.forms, f)) term.forms.push_back(std::move(f));
    }
  }
  for (const auto& v : variants) {
    if (text::count_scalars(v) < 2 || v == trimmed) continue;
    // A variant inside the target, such as 유키 in 유키나, would also match the correct rendering, so
    // it is dropped.
    if (trimmed.find(v) != std::string::npos || contains(term.variants, v)) continue;
    term.variants.push_back(v);
  }
  term.target = trimmed;
  term.kind = kind;
  terms.push_back(std::move(term));
}

HintTerms build_hint_terms(std::string_view target, const CreditNames& names,
                           const std::vector<GlossaryPair>& pairs) {
  HintTerms out;
  std::set<std::string> covered;  // hiragana forms matched by a pair
  const std::vector<std::pair<const NameList*, uint8_t>> lists{
      {&names.characters, 1}, {&names.voices, 2}, {&names.circles, 3}};
  for (const auto& [list, kind] : lists) {
    for (const auto& name : *list) {
      std::vector<std::string> forms{name};
      if (auto tail = trailing_kana(name)) forms.push_back(std::move(*tail));
      for (const auto& form : forms) {
        const std::string key = to_hiragana(form);
        const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const GlossaryPair& p) {
          return to_hiragana(p.first) == key;
        });
        if (pair != pairs.end()) {
          covered.insert(key);
          // The whole list goes in as variants, default reading included, so that it gives way to
          // the user's rendering.
          push_hint_term(out.terms, form, pair->second, readings_of(form, target), kind);
          continue;
        }
        auto readings = readings_of(form, target);
        // A kanji name without a pair, or any name without one for a target other than ko and en,
        // has no rendering and gives no term.
        if (readings.empty()) continue;
        const std::string rendering = readings.front();
        readings.erase(readings.begin());
        push_hint_term(out.terms, form, rendering, readings, kind);
      }
    }
  }
  for (const auto& [source, to] : pairs) {
    // The keys are hiragana, so a pair for ユキ is not added again after the name ゆき has used it.
    if (covered.count(to_hiragana(source)) != 0) continue;
    push_hint_term(out.terms, source, to, readings_of(source, target), 0);
  }
  // Kind 0 sorts to the front although it is added last, so the cut to 32 drops circles first and
  // glossary-only terms last.
  std::stable_sort(out.terms.begin(), out.terms.end(),
                   [](const HintTerm& a, const HintTerm& b) { return a.kind < b.kind; });
  if (out.terms.size() > kMaxHintTerms) out.terms.resize(kMaxHintTerms);
  out.english_target = target == "en";
  return out;
}

}  // namespace corvale::translation
