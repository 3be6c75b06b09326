/*
 * Maps evidence fields and sources to their stored texts through two tables indexed by the enum's
 * number, and folds a value into the key that decides whether two values are equal.
 */
#include "organize/evidence/evidence.h"

#include <array>

#include "text/unicode.h"

namespace corvale::organize {
namespace {

// The order must follow EvidenceField: a swapped entry still compiles but stores the wrong text.
constexpr std::array<std::string_view, kEvidenceFieldCount> kFieldTexts = {
    "voice_actor", "circle", "illustrator", "writer", "composer", "genre", "language"};
constexpr std::array<std::string_view, kEvidenceSourceCount> kSourceTexts = {
    "readme", "folder", "file", "ocr", "user", "dlsite"};

bool is_middle_dot(char32_t c) { return c == 0x00B7 || c == 0x30FB || c == 0xFF65; }

}  // namespace

std::string_view evidence_field_text(EvidenceField field) {
  return kFieldTexts[static_cast<size_t>(field)];
}

std::string_view evidence_source_text(EvidenceSource source) {
  return kSourceTexts[static_cast<size_t>(source)];
}

std::string fold_name_key(std::string_view text) {
  // Lower-casing works on the whole normalised text so that a capital sigma
  // sees the word around it.
  const std::string lowered = text::to_lower_full(text::to_nfkc(text));
  // Filtering runs on decoded characters, because a middle dot is several bytes: "山田・花子" and "山田
  // 花子" both become "山田花子".
  std::u32string kept;
  for (char32_t c : text::decode_utf8(lowered))
    if (!text::is_white_space(c) && !is_middle_dot(c)) kept.push_back(c);
  return text::to_utf8(kept);
}

}  // namespace corvale::organize
