#include "studio/studio_text.h"

#include "catalog/unicode_text.h"

namespace corvale::studio {

std::string trimmed(std::string_view text) { return std::string(catalog::trim_white_space(text)); }

bool is_blank(std::string_view text) { return catalog::trim_white_space(text).empty(); }

size_t char_count(std::string_view text) { return catalog::count_scalars(text); }

bool too_long(std::string_view text, size_t limit) {
  // Every scalar takes at least one byte, so a short text needs no count.
  return text.size() > limit && char_count(text) > limit;
}

}  // namespace corvale::studio
