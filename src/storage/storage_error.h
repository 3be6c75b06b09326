// StorageError: the one error type of every catalogue operation.
//
// A tagged variant of eighteen cases. to_string() gives the display text
// that callers show or log; the command layer maps the cases to interface
// errors by type (a Refusal to its own code, an InvalidConfiguration to its
// words, the rest to a storage failure), never by reading the text.
//
//   Result<int64_t, StorageError> count(sqlite3* db);
//   if (auto* e = std::get_if<ReaderTimeout>(&err.value)) ...
//   if (is_no_row(err)) ...  // a query that had to return a row found none
//   return Err{Refusal{kNoCircle}};  // a domain rule refused, inside the transaction
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;

namespace corvale::storage {

// An error of the SQLite access layer: a failed SQLite call (primary and
// extended result code, optional message) or one of the access layer's own
// conditions.
struct SqliteError {
  enum class Kind {
    Call,            // a SQLite call failed: code/extended_code/message
    NoRow,           // a query that had to return a row returned none
    ParameterCount,  // wrong number of statement parameters
    ColumnType,      // a column value of the wrong type
    InvalidPath,     // a path that is not valid UTF-8
    EmbeddedNul,     // text with an embedded NUL
  };
  Kind kind = Kind::Call;
  int code = 0;           // primary result code (Call only)
  int extended_code = 0;  // extended result code (Call only)
  std::optional<std::string> message;

  friend bool operator==(const SqliteError&, const SqliteError&) = default;
};

// The failure of the last call on `db` with result code `rc` (message taken
// from sqlite3_errmsg when it adds anything to the code's own text).
SqliteError sqlite_failure(sqlite3* db, int rc);
// A failure known only by its result code (no connection at hand).
SqliteError sqlite_failure(int rc, std::optional<std::string> message = std::nullopt);
SqliteError sqlite_no_row();
SqliteError sqlite_access_error(SqliteError::Kind kind, std::string message);
std::string to_string(const SqliteError& e);

class StorageError;

struct Sqlite {
  SqliteError error;
  friend bool operator==(const Sqlite&, const Sqlite&) = default;
};
struct Io {
  std::string message;  // the operating system's text, with context
  int errno_value = 0;
  friend bool operator==(const Io&, const Io&) = default;
};
struct DatabaseInUse {
  std::string path;
  friend bool operator==(const DatabaseInUse&, const DatabaseInUse&) = default;
};
// A refused setting or input, described in words (also another module's
// display text carried through a catalogue operation, such as an archive
// library's message); the interface receives the words unchanged.
struct InvalidConfiguration {
  std::string message;
  friend bool operator==(const InvalidConfiguration&, const InvalidConfiguration&) = default;
};
// A domain rule refused the operation, often from inside a write transaction
// so that the writer rolls back. `code` is the interface code the refusal
// answers with, a constant of the refusing module ("NO_CIRCLE",
// "MEDIA_MISSING.item"); `detail`, when not empty, follows it after one
// blank (a JSON object of parameters, or a description: "PACK_INVALID ...").
struct Refusal {
  explicit Refusal(std::string_view refused_code, std::string refused_detail = {})
      : code(refused_code), detail(std::move(refused_detail)) {}
  std::string_view code;  // static storage duration
  std::string detail;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};
// A stored value that does not decode into what it stands for, refused by
// the module that reads it (a path blob that is no well-formed UTF-16, a
// relative path that would leave its root). `detail` is that module's
// display text of the refusal; it is shown as a configuration refusal is,
// and the interface receives it unchanged.
struct UndecodableValue {
  enum class Kind {
    Path,   // a stored path (library root, relative path, exclusion)
    Other,  // any other failure the reading module met
  };
  Kind kind = Kind::Path;
  std::string detail;
  friend bool operator==(const UndecodableValue&, const UndecodableValue&) = default;
};
struct UnsupportedSchema {
  int64_t found = 0;
  int64_t supported = 0;
  friend bool operator==(const UnsupportedSchema&, const UnsupportedSchema&) = default;
};
struct InvalidSchema {
  std::string message;
  friend bool operator==(const InvalidSchema&, const InvalidSchema&) = default;
};
struct MissingCapability {
  std::string capability;
  friend bool operator==(const MissingCapability&, const MissingCapability&) = default;
};
struct Closed {
  friend bool operator==(const Closed&, const Closed&) = default;
};
struct ReaderTimeout {
  friend bool operator==(const ReaderTimeout&, const ReaderTimeout&) = default;
};
struct Poisoned {
  friend bool operator==(const Poisoned&, const Poisoned&) = default;
};
struct TaskPanicked {
  friend bool operator==(const TaskPanicked&, const TaskPanicked&) = default;
};
struct WriterPanicked {
  friend bool operator==(const WriterPanicked&, const WriterPanicked&) = default;
};
struct BlockingTask {
  std::string message;
  friend bool operator==(const BlockingTask&, const BlockingTask&) = default;
};
// Its text always names 50ms, whatever the budget was.
struct DeadlineExceeded {
  friend bool operator==(const DeadlineExceeded&, const DeadlineExceeded&) = default;
};
struct StaleLease {
  friend bool operator==(const StaleLease&, const StaleLease&) = default;
};
struct MigrationRollback {
  std::shared_ptr<const StorageError> original;  // never null
  SqliteError rollback;
  friend bool operator==(const MigrationRollback& a, const MigrationRollback& b);
};

class StorageError {
 public:
  using Variant = std::variant<Sqlite, Io, DatabaseInUse, InvalidConfiguration, UnsupportedSchema,
                               InvalidSchema, MissingCapability, Closed, ReaderTimeout, Poisoned,
                               TaskPanicked, WriterPanicked, BlockingTask, DeadlineExceeded,
                               StaleLease, MigrationRollback, Refusal, UndecodableValue>;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&> &&
                                              !std::is_same_v<std::decay_t<T>, StorageError>>>
  StorageError(T&& v) : value(std::forward<T>(v)) {}
  StorageError(SqliteError e) : value(Sqlite{std::move(e)}) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const StorageError&, const StorageError&) = default;

  Variant value;
};

inline bool operator==(const MigrationRollback& a, const MigrationRollback& b) {
  if (!(a.rollback == b.rollback)) return false;
  if (!a.original || !b.original) return a.original == b.original;
  return *a.original == *b.original;
}

// The display text (see the table of texts in storage_error.cc).
std::string to_string(const StorageError& e);

// The refusal's code and detail as one text: "CODE" or "CODE detail".
std::string refusal_text(const Refusal& e);

// True for Sqlite errors of kind NoRow.
bool is_no_row(const StorageError& e);

// Io from an errno value, with a context text in front ("lock file: ...").
StorageError io_error(std::string_view context, int errno_value);

}  // namespace corvale::storage
