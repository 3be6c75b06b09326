// ScanError: the error of the library scanner and of the file routines it
// shares with the rest of the system (path blobs, file stamps).
//
// A tagged variant; to_string() gives the fixed display text, which travels
// in progress records, the library progress and inside storage errors:
//
//   Io               "filesystem error at " + path + ": " + error
//   FileChanged      "file changed while fingerprinting or waiting for commit: " + path
//   NotRegular       "not a regular file, or a symbolic link: " + path
//   InvalidRoot      "invalid root: " + path
//   Unrepresentable  "path or file size cannot be represented by the storage schema: " + path
//   Storage          the storage error's own text
//   AlreadyRunning   "scanner is already running"
//   Cancelled        "scan cancelled; previously committed batches remain durable"
//   WorkerStopped    "scan worker stopped unexpectedly"
//   WorkerPanicked   "scan worker panicked"
//   InvalidConfig    "invalid scan configuration: " + text
//
// Paths are kept exactly (native bytes) and shown through utf8_lossy()
// (base/utf8.h): each ill-formed part of the bytes is shown as U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "storage/storage_error.h"

namespace corvale::scan {

struct IoFailure {
  std::string path;     // native bytes; empty when the failure names none
  int errno_value = 0;  // 0 when the failure carries only `message`
  std::string message;  // the system's error text (strerror) or a fixed text
  friend bool operator==(const IoFailure&, const IoFailure&) = default;
};
struct FileChanged {
  std::string path;
  friend bool operator==(const FileChanged&, const FileChanged&) = default;
};
struct NotRegular {
  std::string path;
  friend bool operator==(const NotRegular&, const NotRegular&) = default;
};
struct InvalidRoot {
  std::string path;
  friend bool operator==(const InvalidRoot&, const InvalidRoot&) = default;
};
struct Unrepresentable {
  std::string path;
  friend bool operator==(const Unrepresentable&, const Unrepresentable&) = default;
};
struct StorageFailure {
  storage::StorageError error;
  friend bool operator==(const StorageFailure&, const StorageFailure&) = default;
};
struct AlreadyRunning {
  friend bool operator==(const AlreadyRunning&, const AlreadyRunning&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct WorkerStopped {
  friend bool operator==(const WorkerStopped&, const WorkerStopped&) = default;
};
struct WorkerPanicked {
  friend bool operator==(const WorkerPanicked&, const WorkerPanicked&) = default;
};
struct InvalidConfig {
  std::string text;
  friend bool operator==(const InvalidConfig&, const InvalidConfig&) = default;
};

class ScanError {
 public:
  using Variant =
      std::variant<IoFailure, FileChanged, NotRegular, InvalidRoot, Unrepresentable, StorageFailure,
                   AlreadyRunning, Cancelled, WorkerStopped, WorkerPanicked, InvalidConfig>;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&> &&
                                              !std::is_same_v<std::decay_t<T>, ScanError>>>
  ScanError(T&& v) : value(std::forward<T>(v)) {}
  // Every storage error converts without loss.
  ScanError(storage::StorageError e) : value(StorageFailure{std::move(e)}) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const ScanError&, const ScanError&) = default;

  Variant value;
};

// The display text (table above). Cannot fail.
std::string to_string(const ScanError& e);

// Io from an errno value: the message is strerror(errno_value).
ScanError io_failure(std::string_view path, int errno_value);
// Io with a fixed text and no system error (e.g. "directory traversal failed").
ScanError io_failure_text(std::string_view path, std::string_view message);

// The scan error as it travels inside a catalogue read or write, by case: a
// Storage variant unchanged; InvalidConfig (the path decoders' refusals)
// as UndecodableValue of kind Path, any other case of kind Other, each with
// the scan error's display text as its detail (shown as
// "invalid storage configuration: " + that text).
storage::StorageError to_storage_error(const ScanError& e);

}  // namespace corvale::scan
