// libFuzzer target for reading an edited TSV table: any bytes are decoded (or
// refused) and the text parsed into rows or a header code; decoded text and
// every cell are well-formed UTF-8. Run by scripts/fuzz.sh; the test suite
// replays corpus/tsv_import (fuzz_replay_tsv_import).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "studio/tsv_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto text = studio::decode_import_text(bytes);
  if (!text) return 0;
  if (!is_well_formed_utf8(*text)) std::abort();
  const auto rows = studio::studio_import_tsv_lines(*text);
  if (!rows) {
    const std::string_view code = rows.error();
    if (code != "TSV_EMPTY" && code != "TSV_NO_ID" && code != "TSV_NO_TRANSLATION") std::abort();
    return 0;
  }
  for (const studio::TsvEditRow& row : *rows)
    if (!is_well_formed_utf8(row.translation) || !is_well_formed_utf8(row.note)) std::abort();
  return 0;
}
