/*
 * Hands the cut to the records module's failure-text cutter, with kShortErrorChars as the limit.
 */
#include "shared/short_error_text.h"

#include "records/failure_text.h"

namespace corvale::shared {

std::string short_error_text(std::string_view text) {
  return records::cut_failure_text(text, kShortErrorChars);
}

}  // namespace corvale::shared
