#include "catalog/cv_label.h"

#include <string_view>

#include "text/unicode.h"

namespace corvale::catalog {
namespace {

// One character of the text and where its bytes start.
struct Char {
  char32_t c = 0;
  size_t at = 0;
};

// The characters of the text; a byte that starts no well-formed UTF-8
// sequence reads as U+FFFD of one byte.
std::vector<Char> characters(std::string_view s) {
  std::vector<Char> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = n != 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t >> 6) != 0x2) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      out.push_back({U'\uFFFD', i});
      ++i;
      continue;
    }
    out.push_back({c, i});
    i += n;
  }
  return out;
}

bool is_c(char32_t c) { return c == U'c' || c == U'C' || c == U'ｃ' || c == U'Ｃ'; }
bool is_v(char32_t c) { return c == U'v' || c == U'V' || c == U'ｖ' || c == U'Ｖ'; }
bool is_dot(char32_t c) { return c == U'.' || c == U'．'; }

// ASCII or full-width Latin letters and digits: a "CV" touching one is
// part of a word ("MCV", "cvs", "CV2").
bool is_latin_word_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
         (c >= U'ａ' && c <= U'ｚ') || (c >= U'Ａ' && c <= U'Ｚ') || (c >= U'０' && c <= U'９');
}

constexpr std::u32string_view kOpeners = U"【[［(（〔「『〈《{｛〖";
constexpr std::u32string_view kClosers = U"】]］)）〕」』〉》}｝〗";
constexpr std::u32string_view kLabelSeparators = U":：.．/／-－=＝";
constexpr std::u32string_view kNameSeparators = U"・、,&＆／/，､･";

bool is_in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

}  // namespace

std::vector<CvLabel> find_cv_labels(std::string_view text) {
  std::vector<CvLabel> labels;
  const std::vector<Char> chars = characters(text);
  const size_t n = chars.size();
  auto byte_at = [&](size_t i) { return i < n ? chars[i].at : text.size(); };
  size_t i = 0;
  while (i < n) {
    // "CV" or "C.V" as a word of its own.
    if (!is_c(chars[i].c) || (i > 0 && is_latin_word_char(chars[i - 1].c))) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (j < n && is_dot(chars[j].c)) ++j;
    if (j >= n || !is_v(chars[j].c)) {
      ++i;
      continue;
    }
    ++j;
    if (j < n && is_latin_word_char(chars[j].c)) {
      ++i;
      continue;
    }
    // The separator: white space and at most one colon, dot, slash or dash;
    // or a name straight after in another script.
    size_t k = j;
    while (k < n && text::is_white_space(chars[k].c)) ++k;
    if (k < n && is_in(kLabelSeparators, chars[k].c)) {
      ++k;
      while (k < n && text::is_white_space(chars[k].c)) ++k;
    }
    const bool separated = k > j;
    if (k >= n || (!separated && chars[k].c < 0x80) || is_in(kClosers, chars[k].c) ||
        is_in(kOpeners, chars[k].c)) {
      ++i;
      continue;
    }
    // The names: up to a bracket, or white space that no name separator
    // follows.
    size_t end = k;
    while (end < n) {
      const char32_t c = chars[end].c;
      if (is_in(kClosers, c) || is_in(kOpeners, c)) break;
      if (text::is_white_space(c)) {
        size_t after = end;
        while (after < n && text::is_white_space(chars[after].c)) ++after;
        // White space beside a name separator ("A / B") keeps the names
        // going.
        const bool beside_separator = (after < n && is_in(kNameSeparators, chars[after].c)) ||
                                      (end > k && is_in(kNameSeparators, chars[end - 1].c));
        if (after < n && beside_separator) {
          end = after;
          continue;
        }
        break;
      }
      ++end;
    }
    CvLabel label;
    const bool bracketed = i > 0 && is_in(kOpeners, chars[i - 1].c);
    label.begin = byte_at(bracketed ? i - 1 : i);
    label.end = byte_at(end < n && is_in(kClosers, chars[end].c) ? end + 1 : end);
    size_t from = k;
    for (size_t p = k; p <= end; ++p) {
      if (p < end && !is_in(kNameSeparators, chars[p].c)) continue;
      const std::string_view name =
          text::trim_white_space(text.substr(byte_at(from), byte_at(p) - byte_at(from)));
      if (!name.empty()) label.names.emplace_back(name);
      from = p + 1;
    }
    if (!label.names.empty()) labels.push_back(std::move(label));
    i = end > i ? end : i + 1;
  }
  return labels;
}

std::vector<CvLabel> find_path_cv_labels(std::string_view path) {
  std::vector<CvLabel> labels;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    for (CvLabel& label : find_cv_labels(path.substr(start, slash - start))) {
      label.begin += start;
      label.end += start;
      labels.push_back(std::move(label));
    }
    start = slash + 1;
  }
  return labels;
}

std::string without_cv_labels(std::string_view text, const std::vector<CvLabel>& labels) {
  std::string out(text);
  for (const CvLabel& label : labels)
    for (size_t b = label.begin; b < label.end && b < out.size(); ++b) out[b] = ' ';
  return out;
}

}  // namespace corvale::catalog
