// The store commands' own error code. A refused product code answers
// DLSITE_CODE; an opener's failure answers its own code (app_errors.h), the
// catalogue's failures as storage_error_code says.
#pragma once  // Map: docs/architecture.md#commands

#include "commands/command_request.h"
#include "dlsite/store_work.h"

namespace corvale::commands::codes {

// dlsite_open: a code that is not RJ and 6 to 10 digits.
inline constexpr ErrorCode DLSITE_CODE{dlsite::kBadStoreCode};

}  // namespace corvale::commands::codes
