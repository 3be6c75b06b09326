/*
 * Checks how failures of the storage and scan layers become command errors, and how a few optional
 * results and id lists are written as JSON. storage_error_code takes the failure alone, while
 * storage_command_error also takes the code to give when a query found no row. In both, the type
 * of the failure picks the code, and its text is only carried along. The expected texts are
 * compared in full except where SQLite or the operating system supplies the wording.
 */
#include "commands/command_errors.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "scan/scan_error.h"

namespace corvale::commands {
namespace {

using storage::StorageError;

TEST(StorageErrorCode, Conversions) {
  EXPECT_EQ(storage_error_code(storage::Refusal{"REVISION_CONFLICT"}).text(), "REVISION_CONFLICT");
  // The detail follows the code after one space and is passed through as it is, inner spaces
  // included.
  EXPECT_EQ(storage_error_code(storage::Refusal{"FILE_CHANGED.rescan", R"({"path":"a b"})"}).text(),
            R"(FILE_CHANGED.rescan {"path":"a b"})");
  // With no second argument, a missing row is taken as a missing item; storage_command_error with
  // an empty no_row gives STORAGE_ERROR instead.
  EXPECT_EQ(storage_error_code(StorageError{storage::sqlite_no_row()}).text(), "MEDIA_MISSING");
  for (int rc : {SQLITE_CONSTRAINT, SQLITE_BUSY}) {
    std::string text = storage_error_code(StorageError{storage::sqlite_failure(rc)}).text();
    EXPECT_TRUE(text.starts_with("STORAGE_ERROR: SQLite: ")) << text;
  }
  // The rest of the text names the errno failure in words that may differ by platform, so only the
  // prefix is compared.
  std::string io = storage_error_code(storage::io_error("preview cache", ENOENT)).text();
  EXPECT_TRUE(io.starts_with("STORAGE_ERROR: filesystem: ")) << io;
  EXPECT_EQ(storage_error_code(StorageError{storage::BlockingTask{"boom"}}).text(),
            "STORAGE_ERROR: blocking task failed: boom");
}

// The catalogue failure as the interface receives it, case by case: the code
// comes from the failure's type, never from its text.
TEST(StorageCommandError, EachCaseMapsByType) {
  // no_row is the code a missing row should get; empty means that no single item was looked up, as
  // in a listing.
  struct Case {
    const char* name;
    StorageError error;
    std::optional<ErrorCode> no_row;
    ErrorCode code;
    std::string text;
  };
  // Several cases pass MEDIA_MISSING as no_row with another kind of failure, to show that it is
  // used for a missing row and nothing else: the closed storage still gives STORAGE_ERROR.
  const Case cases[] = {
      {"refusal", storage::Refusal{"INVALID_LIMIT"}, std::nullopt, ErrorCode{"INVALID_LIMIT"},
       "INVALID_LIMIT"},
      {"refusal with detail", storage::Refusal{"PACK_INVALID", "no tracks"}, std::nullopt,
       ErrorCode{"PACK_INVALID"}, "PACK_INVALID no tracks"},
      // A refusal whose code reads like a storage text is still that code.
      {"refusal named like a prefix", storage::Refusal{"STORAGE_ERROR: x"}, std::nullopt,
       ErrorCode{"STORAGE_ERROR: x"}, "STORAGE_ERROR: x"},
      {"words", storage::InvalidConfiguration{"file revision overflow"}, codes::MEDIA_MISSING,
       codes::MESSAGE, "file revision overflow"},
      // Words equal to a code stay words.
      {"words like a code", storage::InvalidConfiguration{"INVALID_LIMIT"}, std::nullopt,
       codes::MESSAGE, "INVALID_LIMIT"},
      // A stored value that does not decode: the code of its kind, its
      // reader's text the cause, whatever it reads like.
      {"undecodable",
       storage::UndecodableValue{storage::UndecodableValue::Kind::Path,
                                 "invalid scan configuration: invalid UTF-16 path "
                                 "BLOB"},
       codes::MEDIA_MISSING, codes::UNDECODABLE_PATH,
       R"(UNDECODABLE_PATH {"cause":"invalid scan configuration: invalid UTF-16 path BLOB"})"},
      {"undecodable like a code",
       storage::UndecodableValue{storage::UndecodableValue::Kind::Other, "STORAGE_ERROR: x"},
       std::nullopt, codes::UNDECODABLE_VALUE, R"(UNDECODABLE_VALUE {"cause":"STORAGE_ERROR: x"})"},
      {"no row, looked up", StorageError{storage::sqlite_no_row()}, codes::MEDIA_MISSING,
       codes::MEDIA_MISSING, "MEDIA_MISSING"},
      {"no row, a listing", StorageError{storage::sqlite_no_row()}, std::nullopt,
       codes::STORAGE_ERROR, "STORAGE_ERROR: SQLite: query returned no rows"},
      {"closed", storage::Closed{}, codes::MEDIA_MISSING, codes::STORAGE_ERROR,
       "STORAGE_ERROR: storage has shut down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandError error = storage_command_error(c.error, c.no_row);
    // Code and text are compared apart because the text does not always show the code: plain words
    // carry MESSAGE, yet read just "file revision overflow".
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text(), c.text);
  }
}

// The scan error holds only "invalid UTF-16 path BLOB"; the words "invalid scan configuration: "
// are added on the way, and the whole becomes the cause.
TEST(ScanErrorMessage, TravelsAsTheCauseOfItsCode) {
  const std::string text =
      R"(UNDECODABLE_PATH {"cause":"invalid scan configuration: invalid UTF-16 path BLOB"})";
  EXPECT_EQ(
      storage_error_code(scan::to_storage_error(scan::InvalidConfig{"invalid UTF-16 path BLOB"}))
          .text(),
      text);
}

TEST(ResultForms, OptionalTextAssetAndIdList) {
  // An absent text and an empty one stay distinct: null against a pair of quotes.
  EXPECT_EQ(write_optional_text(std::nullopt), "null");
  EXPECT_EQ(write_optional_text(std::string()), "\"\"");
  EXPECT_EQ(write_optional_text(std::string("a\"b")), R"("a\"b")");
  EXPECT_EQ(write_id_list({}), "[]");
  EXPECT_EQ(write_id_list({3, -12, 40}), "[3,-12,40]");
  EXPECT_EQ(write_optional_asset(std::nullopt), "null");
  // The note is left empty at first, and the expected object then has no playback_note key at all,
  // rather than one holding null.
  records::PlaybackAsset asset{"media://x/1", "tok", "audio/mpeg", "audio", std::nullopt};
  EXPECT_EQ(write_optional_asset(asset),
            R"({"url":"media://x/1","token":"tok","mime":"audio/mpeg","kind":"audio"})");
  // Setting the note on the same asset adds the key at the end and leaves the other four as they
  // were.
  asset.playback_note = "transcoded";
  EXPECT_EQ(write_optional_asset(asset),
            R"({"url":"media://x/1","token":"tok","mime":"audio/mpeg","kind":"audio",)"
            R"("playback_note":"transcoded"})");
}

}  // namespace
}  // namespace corvale::commands
