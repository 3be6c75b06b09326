#include "organize/credits/html_text.h"

#include <array>
#include <cstdint>
#include <optional>

#include "organize/evidence/patterns.h"

namespace corvale::organize {
namespace {

// Every match of the pattern, left to right, replaced by what make answers
// for it (make gets the subject, the whole match and group 1). Each search is
// one bounded pattern call on the rest of the text; the patterns used here
// look neither behind their start nor at "^", so searching the rest finds
// what a search from that offset would. A search that finds nothing, or
// that stops at the match limit, leaves the rest of the text as it is, so
// the replacements already made before a limit hit stay.
template <typename Make>
std::string replace_each(const Pattern& pattern, std::string_view subject, Make make) {
  std::string out;
  out.reserve(subject.size());
  size_t pos = 0;
  while (pos < subject.size()) {
    const std::string_view rest = subject.substr(pos);
    auto groups = pattern.captures(rest);
    if (!groups || (*groups)[0]->end == (*groups)[0]->begin) break;
    const MatchSpan whole = *(*groups)[0];
    std::optional<std::string_view> group1;
    if (groups->size() > 1 && (*groups)[1])
      group1 = rest.substr((*groups)[1]->begin, (*groups)[1]->end - (*groups)[1]->begin);
    out.append(rest.substr(0, whole.begin));
    out += make(rest.substr(whole.begin, whole.end - whole.begin), group1);
    pos += whole.end;
  }
  out.append(subject.substr(pos));
  return out;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct NamedReference {
  std::string_view name;
  std::string_view text;
};
constexpr std::array<NamedReference, 13> kNamedReferences = {{
    {"lt", "<"},
    {"gt", ">"},
    {"amp", "&"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},
    {"ensp", " "},
    {"emsp", " "},
    {"thinsp", " "},
    {"copy", "©"},
    {"times", "×"},
    {"hellip", "…"},
    {"middot", "・"},  // U+30FB, the katakana middle dot
}};

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of one character reference, given its body (between "&" and
// ";"); the reference as written when it names nothing.
std::string decode_reference(std::string_view whole, std::string_view body) {
  if (!body.empty() && body[0] == '#') {
    std::string_view digits = body.substr(1);
    uint32_t base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
      base = 16;
      digits.remove_prefix(1);
    }
    // The pattern allows at most 7 decimal or 6 hexadecimal digits, so the
    // value fits in 32 bits.
    uint32_t cp = 0;
    for (char c : digits) cp = cp * base + static_cast<uint32_t>(digit_value(c));
    if (digits.empty() || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::string(whole);
    std::string out;
    append_utf8(out, cp);
    return out;
  }
  std::string lower(body);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const NamedReference& r : kNamedReferences)
    if (lower == r.name) return std::string(r.text);
  return std::string(whole);
}

}  // namespace

std::string html_to_text(std::string_view html) {
  auto nothing = [](std::string_view, std::optional<std::string_view>) { return std::string(); };
  std::string text = replace_each(credit_pattern(CreditPattern::html_block), html, nothing);
  text = credit_pattern(CreditPattern::html_break).replace_all(text, "\n");
  text = credit_pattern(CreditPattern::html_tag).replace_all(text, "");
  return replace_each(credit_pattern(CreditPattern::html_entity), text,
                      [](std::string_view whole, std::optional<std::string_view> body) {
                        return decode_reference(whole, body.value_or(std::string_view()));
                      });
}

}  // namespace corvale::organize
