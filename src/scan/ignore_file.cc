#include "scan/ignore_file.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "base/utf8.h"

#include "scan/path_blob.h"
#include "scan/paths.h"

namespace corvale::scan {
namespace {

// The code points of valid UTF-8 text.
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += cp;
    i += static_cast<size_t>(n) + 1;
  }
  return out;
}

// A literal character in a regular expression (outside a class).
void append_literal(std::string& re, char32_t cp) {
  if (cp == '/') {
    re += '/';  // written bare so that a following "**" can take it over
    return;
  }
  std::string ch;
  append_utf8(ch, cp);
  re += RE2::QuoteMeta(ch);
}

using CharRanges = std::vector<std::pair<char32_t, char32_t>>;

// Adds the ASCII characters of the POSIX class `name` (as git's glob
// matcher reads them); false for an unknown name.
bool append_posix_class(std::u32string_view name, CharRanges& ranges) {
  struct PosixClass {
    std::u32string_view name;
    std::pair<char32_t, char32_t> ranges[4];
  };
  static const PosixClass kClasses[] = {
      {U"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
      {U"alpha", {{'A', 'Z'}, {'a', 'z'}}},
      {U"blank", {{'\t', '\t'}, {' ', ' '}}},
      {U"cntrl", {{0x00, 0x1F}, {0x7F, 0x7F}}},
      {U"digit", {{'0', '9'}}},
      {U"graph", {{0x21, 0x7E}}},
      {U"lower", {{'a', 'z'}}},
      {U"print", {{0x20, 0x7E}}},
      {U"punct", {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}}},
      {U"space", {{'\t', '\n'}, {'\r', '\r'}, {' ', ' '}}},
      {U"upper", {{'A', 'Z'}}},
      {U"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
  };
  for (const PosixClass& c : kClasses) {
    if (c.name != name) continue;
    for (auto [lo, hi] : c.ranges)
      if (hi != 0) ranges.emplace_back(lo, hi);
    return true;
  }
  return false;
}

void append_class_code_point(std::string& re, char32_t cp) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "\\x{%X}", static_cast<unsigned>(cp));
  re += hex;
}

// The regular expression of a bracket expression's characters (negated or
// not); '/' is never matched.
std::string class_regex(const CharRanges& ranges, bool negated) {
  CharRanges cut;
  for (auto [lo, hi] : ranges) {
    if (lo <= '/' && '/' <= hi) {
      if (lo < '/') cut.emplace_back(lo, '/' - 1);
      if (hi > '/') cut.emplace_back('/' + 1, hi);
    } else {
      cut.emplace_back(lo, hi);
    }
  }
  std::string re = negated ? "[^/" : "[";
  if (cut.empty() && !negated) return "[^\\x{0}-\\x{10FFFF}]";  // matches nothing
  for (auto [lo, hi] : cut) {
    append_class_code_point(re, lo);
    if (hi != lo) {
      re += '-';
      append_class_code_point(re, hi);
    }
  }
  re += ']';
  return re;
}

enum class Tok { Literal, Any, Star, RecursivePrefix, RecursiveSuffix, RecursiveZeroOrMore };

class GlobTranslator {
 public:
  explicit GlobTranslator(std::u32string glob) : g_(std::move(glob)) {}

  std::optional<std::string> run() {
    if (g_ == U"**") return std::string(".*");
    std::string re;
    bool in_alt = false;
    // Each alternative branch tracks its own "at start" for "**/".
    bool branch_start = true;
    while (i_ < g_.size()) {
      const char32_t c = g_[i_++];
      switch (c) {
        case '\\':
          if (i_ >= g_.size()) return std::nullopt;  // dangling escape
          append_literal(re, g_[i_++]);
          break;
        case '?': re += "[^/]"; break;
        case '*': {
          if (i_ >= g_.size() || g_[i_] != '*') {
            re += "[^/]*";
            break;
          }
          ++i_;
          const bool at_end = i_ >= g_.size();
          const bool next_sep = !at_end && g_[i_] == '/';
          const bool next_alt_end = in_alt && !at_end && (g_[i_] == ',' || g_[i_] == '}');
          const bool prev_sep = !branch_start && !re.empty() && re.back() == '/';
          if (branch_start && next_sep) {
            ++i_;
            re += "(?:/?|.*/)";  // "**/": any leading folders, or none
          } else if (branch_start && (at_end || next_alt_end)) {
            re += ".*";
          } else if (prev_sep && next_sep) {
            ++i_;
            re.pop_back();
            re += "(?:/|/.*/)";  // "/**/": one separator or any folders between
          } else if (prev_sep && (at_end || next_alt_end)) {
            re.pop_back();
            re += "/.*";  // "/**": everything below
          } else {
            re += "[^/]*";  // "**" inside a name is '*'
          }
          break;
        }
        case '[': {
          if (!translate_class(re)) return std::nullopt;
          break;
        }
        case '{':
          if (in_alt) return std::nullopt;  // nested alternatives
          in_alt = true;
          re += "(?:";
          branch_start = true;
          continue;
        case ',':
          if (in_alt) {
            re += '|';
            branch_start = true;
            continue;
          }
          append_literal(re, c);
          break;
        case '}':
          if (!in_alt) return std::nullopt;  // unopened alternatives
          in_alt = false;
          re += ')';
          break;
        default: append_literal(re, c); break;
      }
      branch_start = false;
    }
    if (in_alt) return std::nullopt;  // unclosed alternatives
    return re;
  }

 private:
  // One bracket expression, git's way: the first character after '[' (or
  // after the '!' / '^' that negates) is taken literally even when it is
  // ']'; a backslash takes the next character literally, also as a range end;
  // "[:name:]" is a POSIX class of ASCII characters (an unknown name makes
  // the glob invalid; "[:" without ":]" is a literal '['); "a-z" is a range
  // unless the '-' comes first, last or right after a range or a class. The
  // expression never matches '/', negated or not.
  bool translate_class(std::string& re) {
    bool negated = false;
    if (i_ < g_.size() && (g_[i_] == '!' || g_[i_] == '^')) {
      negated = true;
      ++i_;
    }
    CharRanges ranges;
    bool first = true;
    bool closed = false;
    // The previous single character, which a following '-' can make the
    // low end of a range; none right after a range or a class.
    char32_t prev = 0;
    bool has_prev = false;
    while (i_ < g_.size()) {
      char32_t c = g_[i_++];
      if (c == ']' && !first) {
        closed = true;
        break;
      }
      first = false;
      if (c == '\\') {
        if (i_ >= g_.size()) return false;
        c = g_[i_++];
      } else if (c == '-' && has_prev && i_ < g_.size() && g_[i_] != ']') {
        char32_t hi = g_[i_++];
        if (hi == '\\') {
          if (i_ >= g_.size()) return false;
          hi = g_[i_++];
        }
        if (hi < prev) return false;  // invalid range
        ranges.emplace_back(prev, hi);
        has_prev = false;
        continue;
      } else if (c == '[' && i_ < g_.size() && g_[i_] == ':') {
        const size_t name_start = i_ + 1;
        size_t close = name_start;
        while (close < g_.size() && g_[close] != ']') ++close;
        if (close >= g_.size()) return false;  // unclosed
        if (close > name_start && g_[close - 1] == ':') {
          const std::u32string_view name(g_.data() + name_start, close - 1 - name_start);
          if (!append_posix_class(name, ranges)) return false;
          i_ = close + 1;
          has_prev = false;
          continue;
        }
        // No ":]": the '[' is an ordinary character.
      }
      ranges.emplace_back(c, c);
      prev = c;
      has_prev = true;
    }
    if (!closed) return false;
    re += class_regex(ranges, negated);
    return true;
  }

  std::u32string g_;
  size_t i_ = 0;
};

std::string_view trim_trailing_space(std::string_view line) {
  if (line.size() >= 2 && line.substr(line.size() - 2) == "\\ ") return line;
  while (!line.empty() &&
         (line.back() == ' ' || line.back() == '\t' || line.back() == '\v' || line.back() == '\f'))
    line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<std::string> glob_to_regex(std::string_view glob) {
  if (!is_well_formed_utf8(glob)) return std::nullopt;
  return GlobTranslator(decode_utf8(glob)).run();
}

struct IgnoreMatcher::Compiled {
  Compiled() : set(options(), RE2::ANCHOR_BOTH) {}
  static RE2::Options options() {
    RE2::Options o;
    o.set_log_errors(false);
    o.set_case_sensitive(true);
    o.set_dot_nl(true);
    o.set_max_mem(16 << 20);
    return o;
  }
  RE2::Set set;
};

std::optional<IgnoreMatcher> IgnoreMatcher::parse(std::string folder, std::string_view content,
                                                  bool* past_limits) {
  if (past_limits) *past_limits = false;
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  if (!is_well_formed_utf8(content)) return std::nullopt;
  IgnoreMatcher m;
  m.folder_ = std::move(folder);
  m.folder_text_ = normalize_path(utf8_lossy(m.folder_));
  auto compiled = std::make_shared<Compiled>();
  size_t expression_bytes = 0;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t eol = content.find('\n', pos);
    if (eol == std::string_view::npos) eol = content.size();
    std::string_view line = content.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '#') continue;
    line = trim_trailing_space(line);
    if (line.empty()) continue;
    if (m.globs_.size() >= kMaxIgnorePatterns) {
      if (past_limits) *past_limits = true;
      return std::nullopt;
    }
    Glob glob;
    bool anchored = false;
    if (line.substr(0, 2) == "\\!" || line.substr(0, 2) == "\\#") {
      line.remove_prefix(1);
    } else {
      if (line.front() == '!') {
        glob.whitelist = true;
        line.remove_prefix(1);
      }
      if (!line.empty() && line.front() == '/') {
        anchored = true;
        line.remove_prefix(1);
      }
    }
    if (!line.empty() && line.back() == '/') {
      glob.only_dir = true;
      line.remove_suffix(1);
    }
    std::string actual(line);
    if (!anchored && actual.find('/') == std::string::npos &&
        !(actual.rfind("**/", 0) == 0 || actual == "**"))
      actual = "**/" + actual;
    if (actual.size() >= 3 && actual.compare(actual.size() - 3, 3, "/**") == 0) actual += "/*";
    const auto re = glob_to_regex(actual);
    if (!re) return std::nullopt;
    expression_bytes += re->size();
    if (expression_bytes > kMaxIgnoreExpressionBytes) {
      if (past_limits) *past_limits = true;
      return std::nullopt;
    }
    std::string error;
    if (compiled->set.Add(*re, &error) < 0) return std::nullopt;
    m.globs_.push_back(glob);
  }
  // The compiled program is limited by the memory budget above; a file
  // whose patterns need more is past the limits as well.
  if (!m.globs_.empty() && !compiled->set.Compile()) {
    if (past_limits) *past_limits = true;
    return std::nullopt;
  }
  m.compiled_ = std::move(compiled);
  return m;
}

IgnoreDecision IgnoreMatcher::matched(std::string_view relative, bool is_dir) const {
  if (globs_.empty() || relative.empty()) return IgnoreDecision::None;
  std::vector<int> hits;
  if (!compiled_->set.Match(relative, &hits)) return IgnoreDecision::None;
  int best = -1;
  for (int h : hits) {
    const Glob& g = globs_[static_cast<size_t>(h)];
    if (g.only_dir && !is_dir) continue;
    best = std::max(best, h);
  }
  if (best < 0) return IgnoreDecision::None;
  return globs_[static_cast<size_t>(best)].whitelist ? IgnoreDecision::Keep
                                                     : IgnoreDecision::Ignore;
}

IgnoreDecision IgnoreMatcher::matched_path_or_any_parents(std::string_view relative,
                                                          bool is_dir) const {
  IgnoreDecision d = matched(relative, is_dir);
  while (d == IgnoreDecision::None) {
    const size_t slash = relative.rfind('/');
    if (slash == std::string_view::npos) break;
    relative = relative.substr(0, slash);
    d = matched(relative, true);
  }
  return d;
}

}  // namespace corvale::scan
