/*
 * Turns a pattern with fields in braces into one RE2 expression and uses it to split file names
 * into values. Compilation walks the pattern left to right, escaping literal text and appending a
 * fragment for each field. Parsing looks the groups up by the names in those fragments, so both
 * sides must agree on them. It then cleans the text fields with normalize_separators and builds a
 * date from its parts. Digits of any script match, which is why later steps count code points and
 * convert through ascii_number.
 */
#include "catalog/filename_pattern.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <map>
#include <set>
#include <utility>

#include "catalog/unicode_classes.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace corvale::catalog {

namespace {

#define D "[" CORVALE_DIGIT_CLASS "]"

// Field name -> expression fragment. \d of the fragments is written as
// \p{Nd} so that any Unicode decimal digit matches.
const std::map<std::string_view, std::string_view>& fragments() {
  // The .+? fragments are lazy and take the shortest text that lets the rest match: "{performer} -
  // {title}" on "A - B - C" gives "A" and "B - C". Keys and values view string literals, so views
  // of them stay valid after a lookup.
  static const auto* table = new std::map<std::string_view, std::string_view>{
      {"title", "(?P<title>.+?)"},
      {"performer", "(?P<performer>.+?)"},
      {"studio", "(?P<studio>.+?)"},
      {"tag", "(?P<tag>.+?)"},
      {"rating", "(?P<rating>" D ")"},
      {"date", "(?P<date>" D "{4}-" D "{2}-" D "{2})"},
      {"yyyy", "(?P<yyyy>" D "{4})"},
      {"yy", "(?P<yy>" D "{2})"},
      {"mm", "(?P<mm>" D "{2})"},
      {"dd", "(?P<dd>" D "{2})"},
      {"yyyymmdd", "(?P<yyyymmdd>" D "{8})"},
      {"ddmmyyyy", "(?P<ddmmyyyy>" D "{8})"},
      {"mmddyyyy", "(?P<mmddyyyy>" D "{8})"},
      {"yymmdd", "(?P<yymmdd>" D "{6})"},
      {"ddmmyy", "(?P<ddmmyy>" D "{6})"},
      {"mmddyy", "(?P<mmddyy>" D "{6})"},
      {"ext", "(?:\\.[A-Za-z0-9]{1,5})?$"},
      {"d", "[-_.]"},
      {"", "(?:.*?)"},
      {"mmm", "(?P<mmm>(?i:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec))"},
  };
  return *table;
}

#undef D

// Escapes every character that has a meaning in the expression syntax.
void append_escaped(std::string& out, std::string_view literal) {
  // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are 0x80 or above, so
  // none equals a character listed here.
  for (char c : literal) {
    switch (c) {
      case '\\':
      case '.':
      case '+':
      case '*':
      case '?':
      case '(':
      case ')':
      case '|':
      case '[':
      case ']':
      case '{':
      case '}':
      case '^':
      case '$':
      case '#':
      case '&':
      case '-':
      case '~':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '\0': out += "\\x00"; break;
      default: out.push_back(c);
    }
  }
}

// The fragment for {i}. With no words it takes one or more characters other than white space, dot,
// underscore and hyphen; with the words "a.b" and "c" it is (?:a\.b|c).
std::string ignored_words_fragment(const std::vector<std::string>& words) {
  if (words.empty()) return "(?:[^" CORVALE_WHITE_SPACE_CLASS "._-]+)";
  std::string out = "(?:";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out.push_back('|');
    append_escaped(out, words[i]);
  }
  out.push_back(')');
  return out;
}

// A refusal code with one JSON string parameter: "code {"name":"value"}".
std::string refusal(std::string_view code, std::string_view name, std::string_view value) {
  std::string out(code);
  out += " {";
  json::append_escaped(out, name);
  out.push_back(':');
  json::append_escaped(out, value);
  out.push_back('}');
  return out;
}

std::string unknown_field(std::string_view field) {
  return refusal("filename_field_unknown", "field", field);
}

// Code points of UTF-8 text (ill-formed bytes read as U+FFFD).
std::vector<UChar32> code_points(std::string_view text) {
  std::vector<UChar32> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

// U8_APPEND_UNSAFE checks nothing, so c must be a valid code point; callers turn the negative
// result of U8_NEXT into U+FFFD first.
void append_code_point(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, c);
  out.append(buf, static_cast<size_t>(n));
}

// Full Unicode upper-casing of one code point (it may give several).
void append_upper(std::string& out, UChar32 c) {
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, c);
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = u_strToUpper(dest, 8, src, n, "", &status);
  // A result too long for dest is reported as a failure, and the code point is then written as it
  // came. Several code points are normal: "ß" gives "SS".
  if (U_FAILURE(status) || len > 8) {
    append_code_point(out, c);
    return;
  }
  for (int32_t i = 0; i < len;) {
    UChar32 d = 0;
    U16_NEXT(dest, i, len, d);
    append_code_point(out, d);
  }
}

// Changes only the first character after each space and copies the rest as it stands: "hello
// wORLD" gives "Hello WORLD". Runs of spaces survive, because an empty piece still adds its space.
std::string capitalize_words(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(' ', start);
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) {
      int32_t i = 0;
      const auto* s = reinterpret_cast<const uint8_t*>(piece.data());
      UChar32 first = 0;
      U8_NEXT(s, i, static_cast<int32_t>(piece.size()), first);
      append_upper(out, first < 0 ? 0xFFFD : first);
      out.append(piece.substr(static_cast<size_t>(i)));
    }
    if (end == std::string_view::npos) break;
    out.push_back(' ');
    start = end + 1;
  }
  return out;
}

// A decimal number of ASCII digits only; none for anything else.
std::optional<int> ascii_number(std::string_view text) {
  // At most four digits keep the value within 9999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Characters [from, from+count) of a text, counted in code points.
std::string chars(std::string_view text, size_t from, size_t count) {
  // A matched digit may take several bytes, so byte offsets could cut one in half.
  const std::vector<UChar32> cps = code_points(text);
  std::string out;
  for (size_t i = from; i < from + count && i < cps.size(); ++i) append_code_point(out, cps[i]);
  return out;
}

std::optional<std::string> month_of_name(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // {mmm} matches in any letter case, so the name is lowered before the comparison. "Mar" gives
  // "03", two digits like the numeric fields.
  const std::string lower = text::to_lower_full(name);
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (lower == kMonths[i]) {
      const size_t m = i + 1;
      return std::string(m < 10 ? "0" : "") + std::to_string(m);
    }
  }
  return std::nullopt;
}

}  // namespace

Result<FilenamePattern, std::string> compile_filename_pattern(std::string_view pattern,
                                                              const FilenameParseOptions& options) {
  const std::string ignored = ignored_words_fragment(options.ignored_words);
  std::string expression = "^";
  std::set<std::string_view> used;
  bool ends_with_anchor = false;  // the last piece was the {ext} fragment
  std::string_view rest = pattern;
  // For "{performer} - {title}{ext}" the rounds append the performer group, " \- ", the title
  // group and the {ext} fragment, whose own $ ends the expression. A closing brace outside a field
  // is literal text.
  while (true) {
    const size_t open = rest.find('{');
    if (open == std::string_view::npos) {
      if (!rest.empty()) ends_with_anchor = false;
      append_escaped(expression, rest);
      // Only the anchor of {ext} counts; an escaped literal '$' does not.
      if (!ends_with_anchor) expression.push_back('$');
      break;
    }
    if (open != 0) ends_with_anchor = false;
    append_escaped(expression, rest.substr(0, open));
    const size_t close = rest.find('}', open + 1);
    if (close == std::string_view::npos) return Err{std::string("filename_field_unclosed")};
    const std::string_view name = rest.substr(open + 1, close - open - 1);
    // {i} is not in the table because its fragment depends on the options. It has no named group,
    // so it may be repeated.
    if (name == "i") {
      expression += ignored;
      ends_with_anchor = false;
    } else {
      auto it = fragments().find(name);
      if (it == fragments().end()) return Err{unknown_field(rest.substr(open, close - open + 1))};
      // Fields without a named group, such as {d}, may be repeated. RE2 refuses a duplicate group
      // name, so catching it here lets the error carry the field itself, braces included.
      const bool named = it->second.rfind("(?P<", 0) == 0;
      if (named && !used.insert(it->first).second)
        return Err{refusal("filename_field_repeated", "field", rest.substr(open, close - open + 1))};
      expression += it->second;
      ends_with_anchor = name == "ext";
    }
    rest = rest.substr(close + 1);
  }

  RE2::Options re_options;
  re_options.set_encoding(RE2::Options::EncodingUTF8);
  re_options.set_log_errors(false);
  re_options.set_max_mem(kFilenamePatternMemory);
  auto regex = std::make_shared<const re2::RE2>(expression, re_options);
  // RE2 does not throw on a bad expression; the failure shows only in ok(), so it must be tested
  // before the program is handed out.
  if (!regex->ok()) {
    if (regex->error_code() == RE2::ErrorPatternTooLarge)
      return Err{std::string("filename_pattern_too_large")};
    return Err{refusal("filename_pattern_invalid", "cause", regex->error())};
  }
  FilenamePattern out;
  out.expression_ = std::move(expression);
  out.regex_ = std::move(regex);
  return out;
}

std::string normalize_separators(std::string_view text, std::string_view set) {
  const std::vector<UChar32> separators = code_points(set);
  std::string out;
  bool pending_space = false;
  for (UChar32 c : code_points(text)) {
    bool space = text::is_white_space(static_cast<char32_t>(c));
    for (UChar32 s : separators)
      if (s == c) space = true;
    if (space) {
      // A separator only notes that a space is due, and the space is written before the next kept
      // character. This drops leading and trailing separators: "_a__b_" with the set "_" gives "a
      // b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    append_code_point(out, c);
  }
  return out;
}

std::optional<ParsedFilename> parse_filename(const FilenamePattern& pattern,
                                             std::string_view file_name,
                                             const FilenameParseOptions& options) {
  const re2::RE2& re = pattern.regex();
  const int groups = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> match(static_cast<size_t>(groups));
  // The expression carries its own ^ and $, so UNANCHORED still demands the whole name. The pieces
  // in match point into file_name and are valid only as long as it is.
  if (!re.Match(file_name, 0, file_name.size(), RE2::UNANCHORED, match.data(), groups))
    return std::nullopt;
  const std::map<std::string, int>& names = re.NamedCapturingGroups();
  auto group = [&](const char* name) -> std::optional<std::string_view> {
    auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    const re2::StringPiece& piece = match[static_cast<size_t>(it->second)];
    // Null data marks a group that took no part in the match, which differs from one that matched
    // empty text.
    if (piece.data() == nullptr) return std::nullopt;
    return std::string_view(piece.data(), piece.size());
  };

  ParsedFilename out;
  static constexpr std::string_view kFixedSeparators = "._-";
  if (auto title = group("title")) {
    std::string text = normalize_separators(*title, options.whitespace_chars);
    // Capitalizing has to follow the normalizing, since capitalize_words splits at plain spaces
    // only and would miss a word after an underscore.
    if (options.capitalize_title) text = capitalize_words(text);
    out.title = std::move(text);
  }
  if (auto performer = group("performer"))
    out.performers.push_back(normalize_separators(*performer, kFixedSeparators));
  if (auto studio = group("studio")) out.studio = normalize_separators(*studio, kFixedSeparators);
  if (auto tag = group("tag")) out.tags.push_back(normalize_separators(*tag, kFixedSeparators));

  if (auto date = group("date")) {
    out.date = std::string(*date);
  } else {
    std::optional<std::string> year, month, day;
    if (auto v = group("yyyymmdd")) {
      year = chars(*v, 0, 4), month = chars(*v, 4, 2), day = chars(*v, 6, 2);
    }
    if (auto v = group("ddmmyyyy")) {
      day = chars(*v, 0, 2), month = chars(*v, 2, 2), year = chars(*v, 4, 4);
    }
    if (auto v = group("mmddyyyy")) {
      month = chars(*v, 0, 2), day = chars(*v, 2, 2), year = chars(*v, 4, 4);
    }
    // Two-digit years land in 2000 to 2099: {yymmdd} on "990531" gives year 2099, month 05 and day
    // 31.
    if (auto v = group("yymmdd")) {
      year = "20" + chars(*v, 0, 2), month = chars(*v, 2, 2), day = chars(*v, 4, 2);
    }
    if (auto v = group("ddmmyy")) {
      day = chars(*v, 0, 2), month = chars(*v, 2, 2), year = "20" + chars(*v, 4, 2);
    }
    if (auto v = group("mmddyy")) {
      month = chars(*v, 0, 2), day = chars(*v, 2, 2), year = "20" + chars(*v, 4, 2);
    }
    // Single fields are read after the combined ones and overwrite their parts: with both
    // {yyyymmdd} and {dd} in a pattern, the day comes from {dd}.
    if (auto v = group("yyyy")) year = std::string(*v);
    if (auto v = group("yy")) year = "20" + std::string(*v);
    if (auto v = group("mm")) month = std::string(*v);
    if (auto v = group("mmm")) month = month_of_name(*v);
    if (auto v = group("dd")) day = std::string(*v);
    // A date needs all three parts. The numbers serve only the range test and the matched text is
    // joined, which keeps leading zeros. Month 13 leaves the date unset while the other fields are
    // still returned.
    if (year && month && day) {
      const std::optional<int> m = ascii_number(*month);
      const std::optional<int> d = ascii_number(*day);
      if (m && d && *m >= 1 && *m <= 12 && *d >= 1 && *d <= 31)
        out.date = *year + "-" + *month + "-" + *day;
    }
  }
  if (auto rating = group("rating")) {
    // The group is a single digit, so the value is 0 to 9 and fits; a digit outside ASCII leaves
    // the rating unset.
    if (auto value = ascii_number(*rating)) out.rating = static_cast<uint8_t>(*value);
  }
  return out;
}

}  // namespace corvale::catalog
