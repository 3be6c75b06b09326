// How tests read a storage error: a refusal's code and detail (such as
// "INVALID_LIMIT"), the words of an InvalidConfiguration, the reader's text
// of an UndecodableValue, otherwise the error's full description, so a
// failed comparison shows what went wrong.
#pragma once

#include <string>

#include "storage/storage_error.h"

namespace corvale::testing {

inline std::string storage_error_text(const storage::StorageError& e) {
  if (const auto* r = e.get_if<storage::Refusal>()) return storage::refusal_text(*r);
  if (const auto* u = e.get_if<storage::UndecodableValue>()) return u->detail;
  const auto* c = e.get_if<storage::InvalidConfiguration>();
  return c ? c->message : storage::to_string(e);
}

}  // namespace corvale::testing
