// Ignore files in gitignore syntax (.qyignore, .zuvarozider).
//
// One IgnoreMatcher holds the patterns of one ignore file and applies to
// paths inside the folder that holds it. Syntax:
//   - lines end at LF, a CR before it is dropped, a UTF-8 byte-order mark at
//     the start of the file is dropped; trailing white space is trimmed
//     unless escaped ("\ ");
//   - a blank line or a line starting with '#' adds nothing; "\#" and "\!"
//     start a pattern with a literal '#' or '!';
//   - '!' re-includes; a trailing '/' limits the pattern to folders;
//   - a pattern without '/' matches at any depth; a leading or inner '/'
//     anchors it to the ignore file's folder;
//   - '*' and '?' never match '/'; "**/", "/**/" and "/**" span folders
//     ("**" elsewhere is '*'); [...] bracket expressions as git reads them
//     ('!' or '^' negation, ranges, '\' escapes, POSIX classes such as
//     [:digit:] over ASCII; never matching '/'); {a,b} alternatives; '\'
//     escapes the next character.
// Patterns match case-sensitively; the last pattern that matches decides.
// A file with an invalid line (unclosed '[' or '{', nested '{', a stray '}',
// a dangling '\', a bad range, an unknown POSIX class), bytes that are not
// UTF-8, more than kMaxIgnorePatterns patterns or patterns past
// kMaxIgnoreExpressionBytes is invalid as a whole. Matching is compiled into
// one RE2 set per file: linear time in the path's length whatever the patterns.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace corvale::scan {

// The most patterns one ignore file may hold; a file with more is invalid.
inline constexpr size_t kMaxIgnorePatterns = 10000;
// The largest total size of one file's patterns as regular expressions; a
// file past it is invalid. The parsed expressions take a few dozen bytes of
// memory for each byte of their text, so this keeps a file's matcher to a
// few MB however its patterns are written.
inline constexpr size_t kMaxIgnoreExpressionBytes = 256 << 10;

// The regular expression (RE2 syntax, to be matched against a whole path
// relative to the matcher's folder) of one gitignore glob; none when the
// glob is invalid.
std::optional<std::string> glob_to_regex(std::string_view glob);

enum class IgnoreDecision { None, Ignore, Keep };

class IgnoreMatcher {
 public:
  // The matcher of an ignore file's content; none when the file is invalid.
  // `past_limits`, when given, is set to whether it was invalid for passing
  // kMaxIgnorePatterns or kMaxIgnoreExpressionBytes.
  static std::optional<IgnoreMatcher> parse(std::string folder, std::string_view content,
                                            bool* past_limits = nullptr);

  const std::string& folder() const { return folder_; }
  // The folder as normalised display text (normalize_path of utf8_lossy).
  const std::string& folder_text() const { return folder_text_; }
  // True when the file holds no pattern; such a matcher never matches.
  bool empty() const { return globs_.empty(); }

  // The decision of the last pattern matching `relative` (a path below the
  // folder, components joined by '/', valid UTF-8).
  IgnoreDecision matched(std::string_view relative, bool is_dir) const;
  // `relative` itself, then each parent folder up to (not including) the
  // matcher's folder, stopping at the first decision.
  IgnoreDecision matched_path_or_any_parents(std::string_view relative, bool is_dir) const;

 private:
  struct Glob {
    bool whitelist = false;
    bool only_dir = false;
  };
  struct Compiled;

  std::string folder_;
  std::string folder_text_;
  std::vector<Glob> globs_;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace corvale::scan
