// The values of the organizer's evidence: the field a proposed value is
// for, the source it came from, one proposed value, and the value key that
// decides whether two values are the same evidence.
//
//   EvidenceCandidate c{.value = name, .value_key = fold_name_key(name), ...};
//
// Two values are the same evidence exactly when their keys are equal byte
// for byte. The key is computed by the shared Unicode module (text/unicode.h)
// wherever it is needed, so a key stored by one writer matches the key any
// other writer computes for the same value.
#pragma once  // Map: docs/architecture.md#organize

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::organize {

// In this order; the text form is what the catalogue stores.
enum class EvidenceField : uint8_t {
  voice_actor = 0,
  circle = 1,
  illustrator = 2,
  writer = 3,
  composer = 4,
  genre = 5,
  language = 6,
};
inline constexpr int kEvidenceFieldCount = 7;

// The analysis sources come first, in this order: readme, folder, file, ocr.
// user is a value set or accepted by the user, dlsite a fact from the store.
enum class EvidenceSource : uint8_t {
  readme = 0,
  folder = 1,
  file = 2,
  ocr = 3,
  user = 4,
  dlsite = 5,
};
inline constexpr int kEvidenceSourceCount = 6;

// "voice_actor", "circle", ...: the stored text form.
std::string_view evidence_field_text(EvidenceField field);
// "readme", "folder", "file", "ocr", "user", "dlsite".
std::string_view evidence_source_text(EvidenceSource source);

// One proposed value. The producer keeps the limits: value and value_key 1
// to 128 characters (Unicode scalar values), detail at most 512, confidence
// 0 to 10000 basis points, source one of readme, folder, file, ocr.
struct EvidenceCandidate {
  std::string value;      // as shown to the user
  std::string value_key;  // fold_name_key(value)
  std::string detail;     // where it was found: the label or pattern and an excerpt
  uint32_t confidence_bp = 0;
  EvidenceSource source = EvidenceSource::readme;
  EvidenceField field = EvidenceField::voice_actor;

  friend bool operator==(const EvidenceCandidate&, const EvidenceCandidate&) = default;
};

// The value key: NFKC, then the full Unicode lower-case mapping (final sigma
// in context), then every White_Space character and the middle dots U+00B7,
// U+30FB and U+FF65 dropped. Neither trimmed nor shortened; may be empty (a
// value of spaces and middle dots only). Pure; accepts any bytes.
std::string fold_name_key(std::string_view text);

}  // namespace corvale::organize
