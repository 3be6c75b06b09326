// RE2 class bodies with their Unicode meaning (RE2's own \s and \d are
// ASCII only): used inside [...] of the patterns that must read any white
// space or any decimal digit.
#pragma once

namespace corvale::catalog {

// Every character with the White_Space property.
#define CORVALE_WHITE_SPACE_CLASS                                                           \
  "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}" \
  "\\x{205F}\\x{3000}"

// Every decimal digit (general category Nd).
#define CORVALE_DIGIT_CLASS "\\p{Nd}"

}  // namespace corvale::catalog
