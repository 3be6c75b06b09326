/*
 * Pins the text that each kind of StorageError shows and the ways in which callers tell the kinds
 * apart. A table runs through to_string, and the tests after it cover a SQLite failure without a
 * message, the two parts of a refusal, and the recognition of a missing row.
 */
#include "storage/storage_error.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace corvale::storage {
namespace {

TEST(StorageError, DisplayTexts) {
  struct Case {
    StorageError error;
    std::string text;
  };
  // Several kinds share the prefix "invalid storage configuration: ", so the text alone does not
  // reveal the kind. MigrationRollback nests two failures: the first is printed in full with its
  // own "SQLite: " prefix, the rollback's only as its bare message.
  const Case cases[] = {
      {Sqlite{sqlite_failure(SQLITE_BUSY, std::string("database is locked"))},
       "SQLite: database is locked"},
      {Io{"lock file: Permission denied", 13}, "filesystem: lock file: Permission denied"},
      {DatabaseInUse{"/data/catalog.sqlite"},
       "database is already managed by another storage engine: /data/catalog.sqlite"},
      {InvalidConfiguration{"database filename missing"},
       "invalid storage configuration: database filename missing"},
      {UnsupportedSchema{15, 14}, "schema version 15 is newer than supported version 14"},
      {UnsupportedSchema{-3, 14}, "schema version -3 is newer than supported version 14"},
      {InvalidSchema{"missing INDEX x"}, "invalid or incomplete database schema: missing INDEX x"},
      {MissingCapability{"WAL"}, "required SQLite capability unavailable: WAL"},
      {Closed{}, "storage has shut down"},
      {ReaderTimeout{}, "read connection pool checkout timed out"},
      {Poisoned{}, "storage synchronization state is poisoned"},
      {TaskPanicked{}, "writer task panicked; its transaction was rolled back"},
      {WriterPanicked{}, "writer thread panicked"},
      {BlockingTask{"task cancelled"}, "blocking task failed: task cancelled"},
      {DeadlineExceeded{}, "transaction exceeded its 50ms SQL budget; rolled back"},
      {StaleLease{}, "job lease is expired, superseded, or its file revision changed"},
      {MigrationRollback{std::make_shared<const StorageError>(
                             Sqlite{sqlite_failure(SQLITE_ERROR, std::string("no such table: x"))}),
                         sqlite_failure(SQLITE_IOERR, std::string("disk I/O error"))},
       "migration failed (SQLite: no such table: x); rollback also failed: disk I/O error"},
      {Refusal{"NO_CIRCLE"}, "invalid storage configuration: NO_CIRCLE"},
      {Refusal{"PACK_INVALID", "no tracks"},
       "invalid storage configuration: PACK_INVALID no tracks"},
      {UndecodableValue{UndecodableValue::Kind::Path,
                        "invalid scan configuration: invalid UTF-16 path BLOB"},
       "invalid storage configuration: invalid scan configuration: invalid UTF-16 path BLOB"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.error), c.text);
  // The table above uses 18 different alternatives. Adding one to the variant breaks this line, as
  // a reminder to give the new kind a row with its text.
  EXPECT_EQ(std::variant_size_v<StorageError::Variant>, 18u);
}

TEST(StorageError, SqliteFailureWithoutMessageUsesTheCodeText) {
  EXPECT_EQ(to_string(StorageError{sqlite_failure(SQLITE_INTERRUPT)}), "SQLite: interrupted");
}

// A refusal keeps its code apart from its detail, and its text puts them
// together with one blank.
TEST(StorageError, RefusalCarriesItsCodeAndDetail) {
  StorageError e = Refusal{"FILE_CHANGED.rescan", R"({"path":"a b"})"};
  ASSERT_TRUE(e.is<Refusal>());
  EXPECT_EQ(e.get_if<Refusal>()->code, "FILE_CHANGED.rescan");
  EXPECT_EQ(refusal_text(*e.get_if<Refusal>()), R"(FILE_CHANGED.rescan {"path":"a b"})");
  // Without a detail the code stands alone, with no blank after it.
  EXPECT_EQ(refusal_text(Refusal{"NO_CIRCLE"}), "NO_CIRCLE");
  // Both errors display the same text, but equality also looks at the alternative held, so a
  // refusal does not equal a configuration error with matching words.
  EXPECT_FALSE(e == StorageError{InvalidConfiguration{R"(FILE_CHANGED.rescan {"path":"a b"})"}});
}

TEST(StorageError, NoRowStaysRecognisable) {
  EXPECT_TRUE(is_no_row(StorageError{sqlite_no_row()}));
  EXPECT_FALSE(is_no_row(StorageError{sqlite_failure(SQLITE_ERROR)}));
  // An error that holds no SQLite failure at all must simply answer false.
  EXPECT_FALSE(is_no_row(StorageError{Closed{}}));
}

}  // namespace
}  // namespace corvale::storage
