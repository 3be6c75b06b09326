// Paths inside configuration records travel as JSON strings. A Linux file
// name is bytes; a path whose bytes are not UTF-8 has no Unicode text and
// cannot be written into such a record.
#pragma once

#include <string_view>

#include "base/result.h"

namespace corvale::records {

// Succeeds for a path with a Unicode text (well-formed UTF-8: no overlong
// forms, no surrogates, nothing above U+10FFFF); otherwise fails with
// "path contains invalid UTF-8 characters".
Result<void, Error> check_path_text(std::string_view path);

}  // namespace corvale::records
