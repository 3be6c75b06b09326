/*
 * Decides by fixed code point ranges what counts as Japanese, so Chinese text made of ideographs
 * passes too.
 */
#include "transcript/junk_tables.h"

namespace corvale::transcript {

bool is_japanese_script(char32_t c) {
  return (c >= 0x3005 && c <= 0x3007) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

}  // namespace corvale::transcript
