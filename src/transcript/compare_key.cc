/*
 * Normalises before lower-casing because NFKC can itself yield capitals, as U+2122 becomes "TM",
 * which must still be folded.
 */
#include "transcript/compare_key.h"

#include "text/unicode.h"

namespace corvale::transcript {

std::u32string compare_key(std::u32string_view chars) {
  std::u32string folded = text::lower_full(text::nfkc(chars));
  std::u32string key;
  key.reserve(folded.size());
  for (char32_t c : folded)
    if (text::is_alphanumeric(c)) key.push_back(c);
  return key;
}

}  // namespace corvale::transcript
