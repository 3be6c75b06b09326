#include "shell/font_lists.h"

#include <array>
#include <set>

#include "base/ascii.h"
#include "base/utf8.h"

namespace corvale::shell {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The index just past the string starting at `at` (a quote), or the end.
size_t skip_string(std::string_view text, size_t at) {
  const char quote = text[at];
  size_t i = at + 1;
  while (i < text.size() && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
  return i < text.size() ? i + 1 : text.size();
}

// The index just past the comment starting at `at` ("/*"), or the end.
size_t skip_comment(std::string_view text, size_t at) {
  size_t end = text.find("*/", at + 2);
  return end == std::string_view::npos ? text.size() : end + 2;
}

// The end of the declaration value starting at `at`: the `;` or `}` outside
// strings, comments and brackets, or the end of the text.
size_t value_end(std::string_view text, size_t at) {
  int depth = 0;
  size_t i = at;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      i = skip_string(text, i);
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      i = skip_comment(text, i);
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (depth == 0 && (c == ';' || c == '}')) return i;
    ++i;
  }
  return i;
}

constexpr std::string_view kPrefix = "--font-";

// The CSS generic family keywords, lower case.
constexpr std::array<std::string_view, 13> kGenericFamilies = {
    "serif",         "sans-serif",   "cursive",    "fantasy", "monospace", "system-ui", "ui-serif",
    "ui-sans-serif", "ui-monospace", "ui-rounded", "math",    "emoji",     "fangsong"};

bool reads_as_generic(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower.starts_with("-webkit-")) return true;
  for (std::string_view g : kGenericFamilies)
    if (lower == g) return true;
  return false;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// CSS reads a zero, a surrogate or a value past U+10FFFF in an escape as
// the replacement character.
void append_css_code_point(std::string& out, char32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  append_utf8(out, cp);
}

// Reads the CSS escape whose backslash is at `at` into `out`; returns the
// index past it: up to six hex digits and one blank after them, or the
// one character escaped.
size_t read_escape(std::string_view text, size_t at, std::string& out) {
  size_t i = at + 1;
  if (i >= text.size()) return i;
  if (!is_hex(text[i])) {
    out.push_back(text[i]);
    return i + 1;
  }
  char32_t cp = 0;
  size_t digits = 0;
  while (i < text.size() && digits < 6 && is_hex(text[i])) {
    char c = text[i];
    cp = cp * 16 + static_cast<char32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    ++i;
    ++digits;
  }
  append_css_code_point(out, cp);
  if (i < text.size() && is_ascii_space(text[i])) ++i;
  return i;
}

std::string written(const FontFamilyName& family) {
  if (is_generic_font_family(family)) return family.name;
  std::string out = "\"";
  for (char c : family.name) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::vector<FontListProperty> font_list_properties(std::string_view style_sheet) {
  std::vector<FontListProperty> found;
  std::set<std::string, std::less<>> seen;
  // A declaration starts after `{` or `;` (and at the very start).
  bool at_start = true;
  size_t i = 0;
  while (i < style_sheet.size()) {
    char c = style_sheet[i];
    if (is_ascii_space(c)) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < style_sheet.size() && style_sheet[i + 1] == '*') {
      i = skip_comment(style_sheet, i);
      continue;
    }
    if (c == '"' || c == '\'') {
      i = skip_string(style_sheet, i);
      at_start = false;
      continue;
    }
    if (c == '{' || c == ';' || c == '}') {
      at_start = true;
      ++i;
      continue;
    }
    if (at_start && style_sheet.substr(i).starts_with(kPrefix)) {
      size_t name_end = i + kPrefix.size();
      while (name_end < style_sheet.size() && is_name_char(style_sheet[name_end])) ++name_end;
      size_t colon = name_end;
      while (colon < style_sheet.size() && is_ascii_space(style_sheet[colon])) ++colon;
      if (colon < style_sheet.size() && style_sheet[colon] == ':' &&
          name_end > i + kPrefix.size()) {
        size_t end = value_end(style_sheet, colon + 1);
        std::string name(style_sheet.substr(i, name_end - i));
        if (seen.insert(name).second)
          found.push_back({name, std::string(trim_ascii_space(
                                     style_sheet.substr(colon + 1, end - colon - 1)))});
        i = end;
        continue;
      }
    }
    at_start = false;
    ++i;
  }
  return found;
}

std::vector<FontFamilyName> parse_font_families(std::string_view value) {
  std::vector<FontFamilyName> families;
  FontFamilyName current;
  bool pending_blank = false;
  auto finish = [&] {
    if (!current.name.empty()) families.push_back(std::move(current));
    current = {};
    pending_blank = false;
  };
  size_t i = 0;
  while (i < value.size()) {
    char c = value[i];
    if (c == ',') {
      finish();
      ++i;
    } else if (c == '"' || c == '\'') {
      size_t end = skip_string(value, i);
      std::string_view body = value.substr(i + 1, end - i - 1);
      if (!body.empty() && body.back() == c) body.remove_suffix(1);
      for (size_t k = 0; k < body.size();) {
        if (body[k] == '\\') {
          k = read_escape(body, k, current.name);
        } else {
          current.name.push_back(body[k]);
          ++k;
        }
      }
      current.quoted = true;
      i = end;
    } else if (is_ascii_space(c)) {
      pending_blank = !current.name.empty();
      ++i;
    } else {
      if (pending_blank) current.name.push_back(' ');
      pending_blank = false;
      if (c == '\\') {
        i = read_escape(value, i, current.name);
      } else {
        current.name.push_back(c);
        ++i;
      }
    }
  }
  finish();
  return families;
}

bool is_generic_font_family(const FontFamilyName& family) {
  return !family.quoted && reads_as_generic(family.name);
}

std::string trimmed_font_list(std::string_view value, const FamilyInstalled& installed) {
  std::string out;
  for (const FontFamilyName& family : parse_font_families(value)) {
    // A quoted generic name is a family name to WebKit, one the font
    // library answers for with its own generic alias: kept unasked.
    if (!reads_as_generic(family.name) && !installed(family.name)) continue;
    if (!out.empty()) out += ", ";
    out += written(family);
  }
  return out.empty() ? std::string(trim_ascii_space(value)) : out;
}

std::string trimmed_font_lists_style_sheet(const std::vector<FontListProperty>& properties,
                                           const FamilyInstalled& installed) {
  std::string declarations;
  for (const FontListProperty& p : properties) {
    std::string trimmed = trimmed_font_list(p.value, installed);
    // Unchanged lists stay the page's own.
    std::string whole;
    for (const FontFamilyName& family : parse_font_families(p.value)) {
      if (!whole.empty()) whole += ", ";
      whole += written(family);
    }
    if (trimmed == whole || trimmed == trim_ascii_space(p.value)) continue;
    declarations += p.property + ": " + trimmed + " !important;\n";
  }
  if (declarations.empty()) return {};
  return ":root {\n" + declarations + "}\n";
}

}  // namespace corvale::shell
