// Work title cleaning: turns a folder or file name of a voice work into a
// display title and, when the name starts with a square-bracket group, a
// circle name. Also holds the title vocabulary patterns that OCR title
// picking applies. Pure; safe on any thread (patterns compiled once).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace corvale::catalog {

// Longest title kept, in Unicode scalar values.
inline constexpr size_t kMaxTitleChars = 120;

struct CleanedTitle {
  // 1 to 120 characters, never equal to `circle`.
  std::optional<std::string> title;
  // From a leading bracket group; never empty.
  std::optional<std::string> circle;
  friend bool operator==(const CleanedTitle&, const CleanedTitle&) = default;
};

// Cleans one name: removes bracketed product codes, takes a leading
// [group] as the circle (not one that holds a voice-actor label,
// find_cv_labels: "[CV.秋月葵]" stays in the title), removes empty brackets, collapses white space
// and trims separators and stray punctuation from both ends. Never fails.
CleanedTitle clean_work_title(std::string_view name);

// The title vocabulary patterns, compiled once. `\s` in them stands for
// every Unicode White_Space character.
// A product code with optional brackets around it (ASCII or full-width).
const re2::RE2& bracketed_code_pattern();
// An opening and a closing bracket with only white space between.
const re2::RE2& empty_brackets_pattern();
// A [group] of 1 to 40 characters at the start; group 1 is its inner text.
const re2::RE2& leading_group_pattern();
// A line that starts with a credit label (cv, 声優, 出演, サークル, circle).
const re2::RE2& credit_prefix_pattern();

}  // namespace corvale::catalog
