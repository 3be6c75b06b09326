/*
 * Wraps the reader's out-parameter call in a Result, so a failure discards partial text.
 */
#include "worker/protocol/read_string.h"

namespace corvale::worker {

Result<std::string, json::JsonError> read_string(json::Reader& r) {
  std::string out;
  auto status = r.read_string(out, "a string");
  if (!status) return Err{std::move(status).error()};
  return out;
}

}  // namespace corvale::worker
