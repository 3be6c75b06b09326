// Filename patterns: the user describes how the file names of a library are
// built ("{performer} - {title}{ext}", "{yyyymmdd}_{studio}_{title}{ext}")
// and the program reads titles, dates, ratings, performers, studios and tags
// out of the names.
//
// A pattern becomes an anchored RE2 expression with named groups: literal
// text is escaped (it always means itself), each field becomes a fixed
// fragment, and RE2 matches in time linear in the name, whatever the
// pattern. The compiled program is bounded by kFilenamePatternMemory.
// Compiled patterns are immutable and may be shared between threads.
//
//   auto compiled = compile_filename_pattern("{yymmdd}_{title}{ext}", options);
//   if (!compiled.ok()) return compiled.error();   // the command's error text
//   std::optional<ParsedFilename> parsed = parse_filename(*compiled, name, options);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace re2 {
class RE2;
}

namespace corvale::catalog {

// Longest pattern and most ignored words the command hands over.
inline constexpr size_t kMaxFilenamePatternChars = 512;
inline constexpr size_t kMaxIgnoredWords = 256;
// Memory bound of one compiled expression, in bytes.
inline constexpr int64_t kFilenamePatternMemory = 10485760;

struct FilenameParseOptions {
  std::vector<std::string> ignored_words;  // what the field {i} matches
  std::string whitespace_chars;            // characters that count as spaces in a title
  bool capitalize_title = false;
};

struct ParsedFilename {
  std::vector<std::string> performers;  // empty, or the one from {performer}
  std::vector<std::string> tags;        // empty, or the one from {tag}
  std::optional<std::string> title;
  std::optional<std::string> studio;
  std::optional<std::string> date;  // year-month-day
  std::optional<uint8_t> rating;
  friend bool operator==(const ParsedFilename&, const ParsedFilename&) = default;
};

// A compiled pattern: the expression text and its RE2 program.
class FilenamePattern {
 public:
  const std::string& expression() const { return expression_; }
  const re2::RE2& regex() const { return *regex_; }

 private:
  friend Result<FilenamePattern, std::string> compile_filename_pattern(std::string_view,
                                                                       const FilenameParseOptions&);
  std::string expression_;
  std::shared_ptr<const re2::RE2> regex_;
};

// Compiles the pattern, or fails with "filename_field_unclosed",
// "filename_field_unknown {\"field\":\"{name}\"}",
// "filename_field_repeated {\"field\":\"{name}\"}" for a field used twice,
// "filename_pattern_too_large" past kFilenamePatternMemory, or
// "filename_pattern_invalid {\"cause\":\"...\"}" with the expression
// engine's own message.
Result<FilenamePattern, std::string> compile_filename_pattern(std::string_view pattern,
                                                              const FilenameParseOptions& options);

// The fields of one file name, or none when it does not match.
std::optional<ParsedFilename> parse_filename(const FilenamePattern& pattern,
                                             std::string_view file_name,
                                             const FilenameParseOptions& options);

// The text with every character of `chars` replaced by a space, runs of
// white space collapsed to one space and white space trimmed at both ends.
std::string normalize_separators(std::string_view text, std::string_view chars);

}  // namespace corvale::catalog
