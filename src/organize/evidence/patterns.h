// The organizer's credit patterns: a fixed catalogue of regular expressions
// that read credits, readme choices and HTML readmes, each compiled once per
// process on first use and shared read-only by every thread.
//
//   const Pattern& p = credit_pattern(CreditPattern::cv_label);
//   if (p.is_match(line)) ...
//   std::string plain = credit_pattern(CreditPattern::html_tag).replace_all(html, "");
//
// Engine: PCRE2 with UTF and UCP (\s, \d, \b and caseless matching in the
// Unicode sense), "$" only at the very end of the text, line feed as the
// newline, ill-formed UTF-8 matched as it is (never an error). The texts are
// outside input (folder and file names, readme texts, tags), so every match
// call carries PCRE2's match limit and depth limit: a call that hits either
// answers no match (find all stops there, replace all leaves the text as it
// is), so a hostile text cannot stall the analysis.
#pragma once  // Map: docs/architecture.md#organize

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::organize {

// A byte range of the searched text.
struct MatchSpan {
  size_t begin = 0;
  size_t end = 0;
  friend bool operator==(const MatchSpan&, const MatchSpan&) = default;
};

// One compiled pattern; immutable after construction, safe to share.
class Pattern {
 public:
  // Compiles the pattern; a pattern that does not compile is a programming
  // error and stops the program with its text and PCRE2's message.
  explicit Pattern(std::string_view text);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  std::string_view text() const { return text_; }

  bool is_match(std::string_view subject) const;
  // The leftmost match.
  std::optional<MatchSpan> find(std::string_view subject) const;
  // Successive non-overlapping matches from left to right.
  std::vector<MatchSpan> find_all(std::string_view subject) const;
  // The leftmost match: element 0 the whole match, then each group (nullopt
  // for a group that took no part).
  std::optional<std::vector<std::optional<MatchSpan>>> captures(std::string_view subject) const;
  // Every non-overlapping match replaced, left to right; "${1}" in the
  // replacement stands for group 1 (empty when it took no part).
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  std::string text_;
  void* code_ = nullptr;  // pcre2_code_8
};

// The catalogue, by name.
enum class CreditPattern : uint8_t {
  code_plain,
  html_break,
  label_alone_line,
  announcement,
  role_label,
  html_entity,
  script_name,
  voice_label,
  voice_short_label,
  circle_label,
  illustrator_label,
  readme_name,
  only_ver_word,
  writer_label,
  bracket_label,
  credit_heading,
  leading_bracket,
  generic_label_line,
  composer_label,
  web_address,
  bracket_part,
  domain_name,
  handle,
  dot_leader,
  cv_label,
  html_tag,
  any_role_label,
  rights_mark,
  machine_name,
  html_block,
  cast_suffix,
};
inline constexpr int kCreditPatternCount = 31;

// The shared compiled pattern (compiled on the first call, thread-safe).
const Pattern& credit_pattern(CreditPattern name);

// The text of a role-label pattern around label alternatives: case-
// insensitive, up to four further short labels joined by "/", "・" or "&",
// an optional parenthesised note of up to 16 characters, then an ASCII or
// full-width colon and the white space after it.
std::string role_label_pattern_text(std::string_view alternatives);
// The same, compiled.
std::unique_ptr<Pattern> role_label_pattern(std::string_view alternatives);

// The limits every match call carries (PCRE2 match limit and depth limit).
struct MatchLimits {
  uint32_t match = 1'000'000;
  uint32_t depth = 10'000;
};
MatchLimits match_limits();
// Replaces the limits for the whole process; for tests and benchmarks.
void set_match_limits(MatchLimits limits);
// Whether patterns compiled from now on use PCRE2's JIT (on by default, and
// where the platform has it); for benchmarks.
void set_jit_enabled(bool enabled);

}  // namespace corvale::organize
