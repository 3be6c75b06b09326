#include "scan/scan_error.h"

#include <cstring>

#include "base/utf8.h"
#include "scan/path_blob.h"

namespace corvale::scan {
namespace {

std::string errno_text(int errno_value) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be in buf.
  const char* text = strerror_r(errno_value, buf, sizeof buf);
  return text ? std::string(text) : std::string("unknown error");
}

struct Display {
  std::string operator()(const IoFailure& e) const {
    return "filesystem error at " + utf8_lossy(e.path) + ": " + e.message;
  }
  std::string operator()(const FileChanged& e) const {
    return "file changed while fingerprinting or waiting for commit: " + utf8_lossy(e.path);
  }
  std::string operator()(const NotRegular& e) const {
    return "not a regular file, or a symbolic link: " + utf8_lossy(e.path);
  }
  std::string operator()(const InvalidRoot& e) const {
    return "invalid root: " + utf8_lossy(e.path);
  }
  std::string operator()(const Unrepresentable& e) const {
    return "path or file size cannot be represented by the storage schema: " + utf8_lossy(e.path);
  }
  std::string operator()(const StorageFailure& e) const { return storage::to_string(e.error); }
  std::string operator()(const AlreadyRunning&) const { return "scanner is already running"; }
  std::string operator()(const Cancelled&) const {
    return "scan cancelled; previously committed batches remain durable";
  }
  std::string operator()(const WorkerStopped&) const { return "scan worker stopped unexpectedly"; }
  std::string operator()(const WorkerPanicked&) const { return "scan worker panicked"; }
  std::string operator()(const InvalidConfig& e) const {
    return "invalid scan configuration: " + e.text;
  }
};

}  // namespace

std::string to_string(const ScanError& e) { return std::visit(Display{}, e.value); }

ScanError io_failure(std::string_view path, int errno_value) {
  return IoFailure{std::string(path), errno_value, errno_text(errno_value)};
}

ScanError io_failure_text(std::string_view path, std::string_view message) {
  return IoFailure{std::string(path), 0, std::string(message)};
}

storage::StorageError to_storage_error(const ScanError& e) {
  if (const auto* s = e.get_if<StorageFailure>()) return s->error;
  using Kind = storage::UndecodableValue::Kind;
  const Kind kind = e.is<InvalidConfig>() ? Kind::Path : Kind::Other;
  return storage::UndecodableValue{kind, to_string(e)};
}

}  // namespace corvale::scan
