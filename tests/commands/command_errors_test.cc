#include "commands/command_errors.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace corvale::commands {
namespace {

using storage::StorageError;

TEST(StorageErrorCode, Conversions) {
  EXPECT_EQ(storage_error_code(storage::coded_error("REVISION_CONFLICT")), "REVISION_CONFLICT");
  EXPECT_EQ(storage_error_code(storage::coded_error(R"(FILE_CHANGED.rescan {"path":"a b"})")),
            R"(FILE_CHANGED.rescan {"path":"a b"})");
  EXPECT_EQ(storage_error_code(StorageError{storage::sqlite_no_row()}), "MEDIA_MISSING");
  for (int rc : {SQLITE_CONSTRAINT, SQLITE_BUSY}) {
    std::string text = storage_error_code(StorageError{storage::sqlite_failure(rc)});
    EXPECT_TRUE(text.starts_with("STORAGE_ERROR: SQLite: ")) << text;
  }
  std::string io = storage_error_code(storage::io_error("preview cache", ENOENT));
  EXPECT_TRUE(io.starts_with("STORAGE_ERROR: filesystem: ")) << io;
  EXPECT_EQ(storage_error_code(StorageError{storage::BlockingTask{"boom"}}),
            "STORAGE_ERROR: blocking task failed: boom");
}

TEST(ScanErrorMessage, TravelsUnchangedThroughTheCodedVariant) {
  const std::string text = "invalid scan configuration: invalid UTF-16 path BLOB";
  EXPECT_EQ(storage_error_code(scan_error_message(text)), text);
}

TEST(ResultForms, OptionalTextAssetAndIdList) {
  EXPECT_EQ(write_optional_text(std::nullopt), "null");
  EXPECT_EQ(write_optional_text(std::string()), "\"\"");
  EXPECT_EQ(write_optional_text(std::string("a\"b")), R"("a\"b")");
  EXPECT_EQ(write_id_list({}), "[]");
  EXPECT_EQ(write_id_list({3, -12, 40}), "[3,-12,40]");
  EXPECT_EQ(write_optional_asset(std::nullopt), "null");
  records::PlaybackAsset asset{"media://x/1", "tok", "audio/mpeg", "audio", std::nullopt};
  EXPECT_EQ(write_optional_asset(asset),
            R"({"url":"media://x/1","token":"tok","mime":"audio/mpeg","kind":"audio"})");
  asset.playback_note = "transcoded";
  EXPECT_EQ(write_optional_asset(asset),
            R"({"url":"media://x/1","token":"tok","mime":"audio/mpeg","kind":"audio",)"
            R"("playback_note":"transcoded"})");
}

}  // namespace
}  // namespace corvale::commands
