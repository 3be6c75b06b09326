// The WD14 tag list: a CSV file whose row i names output i of the model.
//
//   auto tags = TRY(read_wd14_tag_csv(text));   // rows in file order
//
// The CSV form: comma separator; a field may be quoted with double quotes,
// a doubled quote inside standing for one quote; rows end with LF or CRLF
// (a final line end is optional); the first row is the header and every
// row has the header's number of fields; the whole text is well-formed
// UTF-8; empty lines are skipped. The columns headed `name` and `category`
// (exact, first match) give the tag name and its category (an unsigned
// 32-bit decimal number); other columns are ignored.
//
// Errors, all InvalidModelConfiguration:
//   the CSV form broken, a column missing, a category that is no number:
//       the reader's text ("tag CSV line N: ...", "tag CSV header has no
//       `category` column", ...)
//   a name not 1..256 bytes, holding a control character (below 32, 127 to
//       159), repeating an earlier name (exact bytes), or a row past the
//       100,000th: "invalid/duplicate CSV tag or excessive label count"
//   a header and no rows: "empty tag CSV"
#pragma once  // Map: docs/architecture.md#inference

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/inference_error.h"

namespace corvale::inference {

inline constexpr size_t kMaxWd14TagRows = 100'000;
inline constexpr uint32_t kWd14RatingCategory = 9;

inline constexpr std::string_view kBadTagRow = "invalid/duplicate CSV tag or excessive label count";
inline constexpr std::string_view kEmptyTagCsv = "empty tag CSV";

struct Wd14Tag {
  std::string name;
  uint32_t category = 0;
  friend bool operator==(const Wd14Tag&, const Wd14Tag&) = default;
};

Result<std::vector<Wd14Tag>, records::InferenceError> read_wd14_tag_csv(std::string_view text);

}  // namespace corvale::inference
