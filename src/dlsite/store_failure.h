// Why the fetch loop's last step failed: the typed value behind the store
// status's lastError, and its one text. The interface reads the text with
// its command error decoder (ui/src/i18n/errors.ts), so each case is one of
// the error text forms (records/error_text.h):
//
//   Client       the client could not be built    DLSITE_CLIENT {"cause":"<short text>"}
//   Storage      a catalogue read or write failed  STORAGE_ERROR: <storage error>
//   Answer       the store's answer for one code   its outcome code: HTTP_404, TIMEOUT,
//                                                  NETWORK: <libcurl's words>
//   Stopped      a passing failure that outlasted  DLSITE_NETWORK: <outcome code>
//                its tries (the loop pauses)       (words before the code it carries)
//   NotRecorded  the failure above could not be    DLSITE_NOT_RECORDED {"error":"<its text>",
//                stored (the loop pauses)          "detail":"STORAGE_ERROR: <storage error>"}
//
//   fail_to_idle(StoreFailure{store_failure::Stopped{passing->code}});
#pragma once  // Map: docs/architecture.md#dlsite

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "storage/storage_error.h"

namespace corvale::dlsite {

// The codes the store status writes of its own.
inline constexpr std::string_view kClientCode = "DLSITE_CLIENT";
inline constexpr std::string_view kNotRecordedCode = "DLSITE_NOT_RECORDED";

struct StoreFailure;

namespace store_failure {
struct Client {
  std::string cause;  // the client error's text, already cut short
};
struct Storage {
  storage::StorageError error;
};
struct Answer {
  std::string code;  // the FetchOutcome's code
};
struct Stopped {
  std::string code;  // the FetchOutcome's code of the last try
};
struct NotRecorded {
  std::shared_ptr<const StoreFailure> failure;  // never null
  storage::StorageError error;
};
}  // namespace store_failure

struct StoreFailure {
  std::variant<store_failure::Client, store_failure::Storage, store_failure::Answer,
               store_failure::Stopped, store_failure::NotRecorded>
      value;
};

// `failure`, whose recording then failed with `error`.
StoreFailure not_recorded(StoreFailure failure, storage::StorageError error);

// The lastError text of `failure` (table above).
std::string store_failure_text(const StoreFailure& failure);

}  // namespace corvale::dlsite
