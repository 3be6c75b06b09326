// A store result with its error as the store's display text, the form in
// which every store failure reaches the service's callers.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <string>
#include <utility>

#include "base/result.h"
#include "semantic/vecstore/vecstore.h"

namespace corvale::semantic_service {

template <class T>
Result<T, std::string> store_text(Result<T, semantic::vecstore::StoreError> r) {
  if (!r.ok()) return Err{std::move(r).error().message};
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(r).value();
  }
}

}  // namespace corvale::semantic_service
