#include "studio/studio_text.h"

#include "text/unicode.h"

namespace corvale::studio {

std::string trimmed(std::string_view value) { return std::string(text::trim_white_space(value)); }

bool is_blank(std::string_view value) { return text::trim_white_space(value).empty(); }

size_t char_count(std::string_view value) { return text::count_scalars(value); }

bool too_long(std::string_view value, size_t limit) {
  // Every scalar takes at least one byte, so a short text needs no count.
  return value.size() > limit && char_count(value) > limit;
}

std::string first_chars(std::string_view value, size_t limit) {
  if (!too_long(value, limit)) return std::string(value);
  const std::u32string chars = text::decode_utf8(value);
  return text::to_utf8(std::u32string_view(chars).substr(0, limit));
}

}  // namespace corvale::studio
