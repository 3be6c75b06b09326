// How tests read a storage error: the message of an InvalidConfiguration
// (where a domain puts its own code, such as "INVALID_LIMIT"), otherwise the
// error's full description, so a failed comparison shows what went wrong.
#pragma once

#include <string>

#include "storage/storage_error.h"

namespace corvale::testing {

inline std::string storage_error_text(const storage::StorageError& e) {
  const auto* c = e.get_if<storage::InvalidConfiguration>();
  return c ? c->message : storage::to_string(e);
}

}  // namespace corvale::testing
