#include "translation/glossary/apply_glossary.h"

#include <algorithm>

#include "text/unicode.h"
#include "translation/glossary/term_match.h"

namespace corvale::translation {

namespace {

bool is_hangul_syllable(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

bool is_alnum(char32_t c) { return text::is_ascii_alnum(c) || text::is_alphanumeric(c); }

// Every occurrence of `from` (non-empty) in `text`, non-overlapping and left
// to right, replaced by `to` unless `keep(start, end)` says it stays.
template <class Keep>
std::string replace_where(std::string_view text, std::string_view from, std::string_view to,
                          Keep keep) {
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, at + from.size())) {
    out.append(text.substr(done, at - done));
    if (keep(at, at + from.size()))
      out.append(from);
    else
      out.append(to);
    done = at + from.size();
  }
  out.append(text.substr(done));
  return out;
}

bool variant_stays(std::string_view text, size_t start, size_t end, bool english_target) {
  if (english_target) {
    return (start > 0 && is_alnum(char_before(text, start))) ||
           (end < text.size() && is_alnum(char_at(text, end)));
  }
  return start > 0 && is_hangul_syllable(char_before(text, start));
}

void apply_term(const HintTerm& term, bool english_target, std::string& out) {
  for (const auto& form : term.forms) {
    if (form != term.target && char_count(form) >= 2 && out.find(form) != std::string::npos) {
      out = replace_where(out, form, term.target, [](size_t, size_t) { return false; });
    }
  }
  for (const auto& variant : term.variants) {
    if (variant.empty() || out.find(variant) == std::string::npos) continue;
    const std::string before = out;
    out = replace_where(before, variant, term.target, [&](size_t start, size_t end) {
      return variant_stays(before, start, end, english_target);
    });
  }
}

}  // namespace

std::string apply_glossary_to_line(const std::vector<HintTerm>& terms, bool english_target,
                                   std::string_view source, std::string_view translation) {
  std::vector<std::pair<size_t, const HintTerm*>> order;
  order.reserve(terms.size());
  for (const auto& term : terms) order.emplace_back(char_count(term.target), &term);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string out(translation);
  for (const auto& [length, term] : order) {
    const bool occurs = std::any_of(term->forms.begin(), term->forms.end(),
                                    [&](const std::string& f) { return term_occurs(source, f); });
    if (occurs) apply_term(*term, english_target, out);
  }
  return out;
}

}  // namespace corvale::translation
