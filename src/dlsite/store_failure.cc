/*
 * Turns a typed store failure into text by visiting its variant with one overload per case, so a
 * case added without an overload does not compile. A failure that could not be recorded wraps the
 * earlier one, and its text is built by running the same conversion on that inner failure first.
 */
#include "dlsite/store_failure.h"

#include <utility>

#include "records/error_text.h"

namespace corvale::dlsite {
namespace {

std::string storage_text(const storage::StorageError& error) {
  return records::prefixed_text("STORAGE_ERROR", storage::to_string(error));
}

struct Text {
  std::string operator()(const store_failure::Client& c) const {
    return records::coded_text(kClientCode, records::text_params({{"cause", c.cause}}));
  }
  std::string operator()(const store_failure::Storage& s) const { return storage_text(s.error); }
  std::string operator()(const store_failure::Answer& a) const { return a.code; }
  std::string operator()(const store_failure::Stopped& s) const {
    return records::prefixed_text("DLSITE_NETWORK", s.code);
  }
  std::string operator()(const store_failure::NotRecorded& n) const {
    const std::string first = store_failure_text(*n.failure);
    const std::string storage = storage_text(n.error);
    return records::coded_text(kNotRecordedCode,
                               records::text_params({{"error", first}, {"detail", storage}}));
  }
};

}  // namespace

StoreFailure not_recorded(StoreFailure failure, storage::StorageError error) {
  // The wrapped failure sits behind a pointer because StoreFailure cannot contain itself by value.
  // Filling it here keeps it non-null, which Text relies on.
  return StoreFailure{store_failure::NotRecorded{
      std::make_shared<const StoreFailure>(std::move(failure)), std::move(error)}};
}

std::string store_failure_text(const StoreFailure& failure) {
  return std::visit(Text{}, failure.value);
}

}  // namespace corvale::dlsite
