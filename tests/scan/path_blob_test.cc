#include "scan/path_blob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

namespace corvale::scan {
namespace {

std::string bytes(std::initializer_list<unsigned> b) {
  std::string s;
  for (unsigned x : b) s += static_cast<char>(x);
  return s;
}

TEST(PathBlob, EncodesUnitsLowByteFirst) {
  EXPECT_EQ(encode_path_blob(""), "");
  EXPECT_EQ(encode_path_blob("/a"), bytes({0x2F, 0, 0x61, 0}));
  // U+1F3B5 (4 UTF-8 bytes) is a surrogate pair D83C DFB5.
  EXPECT_EQ(encode_path_blob("\xF0\x9F\x8E\xB5"), bytes({0x3C, 0xD8, 0xB5, 0xDF}));
  // テ (U+30C6)
  EXPECT_EQ(encode_path_blob("\xE3\x83\x86"), bytes({0xC6, 0x30}));
}

TEST(PathBlob, InvalidUtf8BytesRoundTripAsLoneSurrogates) {
  const std::string names[] = {
      bytes({'a', 0xFF, 'b'}),
      bytes({0x83, 0x65, 0x83, 0x58}),  // Shift_JIS bytes in a name
      bytes({0xED, 0xA0, 0x80}),        // a UTF-8-encoded surrogate is not UTF-8
      bytes({0xC0, 0xAF}),              // overlong '/'
      bytes({0xE3, 0x83}),              // truncated sequence
      bytes({0xF4, 0x90, 0x80, 0x80}),  // above U+10FFFF
      std::string("x\0y", 3),
  };
  for (const auto& name : names) {
    const std::string blob = encode_path_blob(name);
    auto back = decode_path_blob(blob);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, name);
  }
  EXPECT_EQ(encode_path_blob(bytes({'a', 0xFF})), bytes({0x61, 0, 0xFF, 0xDC}));
}

TEST(PathBlob, BackslashIsAnOrdinaryCharacter) {
  const std::string name = "RJ01\\x.mp3";
  const std::string blob = encode_path_blob(name);
  EXPECT_EQ(blob.substr(8, 2), bytes({0x5C, 0}));
  EXPECT_EQ(blob.find(kPathSeparatorBlob), std::string::npos);
  EXPECT_EQ(*decode_path_blob(blob), name);
}

TEST(PathBlob, OddLengthFails) {
  for (const std::string& blob : {bytes({0x41}), bytes({0x41, 0, 0x42})}) {
    auto r = decode_path_blob(blob);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(to_string(r.error()), "invalid scan configuration: invalid UTF-16 path BLOB");
    EXPECT_EQ(storage::to_string(to_storage_error(r.error())),
              "invalid storage configuration: invalid scan configuration: invalid UTF-16 path "
              "BLOB");
  }
  EXPECT_EQ(*decode_path_blob(""), "");
}

TEST(PathBlob, ArbitraryEvenBlobsDecode) {
  // A lone high surrogate decodes to its generalised UTF-8 form.
  EXPECT_EQ(*decode_path_blob(bytes({0x00, 0xD8})), bytes({0xED, 0xA0, 0x80}));
  // A surrogate pair decodes to the character.
  EXPECT_EQ(*decode_path_blob(bytes({0x3C, 0xD8, 0xB5, 0xDF})), "\xF0\x9F\x8E\xB5");
}

TEST(PathBlob, FolderPrefixSelectsOnlyThatFolder) {
  const std::string prefix = folder_prefix_blob(encode_path_blob("RJ01"));
  EXPECT_EQ(encode_path_blob("RJ01/x.mp3").rfind(prefix, 0), 0u);
  EXPECT_NE(encode_path_blob("RJ010/x.mp3").rfind(prefix, 0), 0u);
  EXPECT_NE(encode_path_blob("D/Music"), encode_path_blob("d/music"));
}

TEST(PathBlob, DisplayReplacesInvalidBytes) {
  EXPECT_EQ(utf8_lossy(bytes({'a', 0xFF, 'b'})),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("\xE3\x83\x86"), "\xE3\x83\x86");
  const ScanError e = FileChanged{bytes({'a', 0xFF})};
  EXPECT_EQ(to_string(e), "file changed while fingerprinting or waiting for commit: a\xEF\xBF\xBD");
  EXPECT_EQ(e.get_if<FileChanged>()->path, bytes({'a', 0xFF}));
}

TEST(ScanErrorText, FixedTexts) {
  struct Case {
    ScanError error;
    std::string text;
  };
  const Case cases[] = {
      {io_failure("/x", ENOENT), "filesystem error at /x: No such file or directory"},
      {io_failure_text("", "directory traversal failed"),
       "filesystem error at : directory traversal failed"},
      {NotRegular{"/d"}, "not a regular file, or a symbolic link: /d"},
      {InvalidRoot{"/r"}, "invalid root: /r"},
      {Unrepresentable{"/u"}, "path or file size cannot be represented by the storage schema: /u"},
      {AlreadyRunning{}, "scanner is already running"},
      {Cancelled{}, "scan cancelled; previously committed batches remain durable"},
      {WorkerStopped{}, "scan worker stopped unexpectedly"},
      {WorkerPanicked{}, "scan worker panicked"},
      {InvalidConfig{"max_change_retries must be <=8"},
       "invalid scan configuration: max_change_retries must be <=8"},
      {storage::StorageError{storage::Closed{}}, "storage has shut down"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.error), c.text);
  // A storage error passes through the conversion unchanged.
  const storage::StorageError closed{storage::Closed{}};
  EXPECT_EQ(to_storage_error(ScanError{closed}), closed);
}

// Inside a catalogue read a scan error is a stored value that did not
// decode, by its case, carrying its display text; shown as before.
TEST(ScanErrorText, TravelsInsideStorageErrorsByCase) {
  using Kind = storage::UndecodableValue::Kind;
  struct Case {
    ScanError error;
    Kind kind;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {InvalidConfig{"invalid UTF-16 path BLOB"}, Kind::Path,
       "invalid scan configuration: invalid UTF-16 path BLOB"},
      {InvalidConfig{"relative path BLOB leaves its root"}, Kind::Path,
       "invalid scan configuration: relative path BLOB leaves its root"},
      {FileChanged{"/lib/a.flac"}, Kind::Other,
       "file changed while fingerprinting or waiting for commit: /lib/a.flac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    const storage::StorageError e = to_storage_error(c.error);
    const auto* undecodable = e.get_if<storage::UndecodableValue>();
    ASSERT_NE(undecodable, nullptr) << storage::to_string(e);
    EXPECT_EQ(undecodable->kind, c.kind);
    EXPECT_EQ(undecodable->detail, c.detail);
    EXPECT_EQ(storage::to_string(e), "invalid storage configuration: " + c.detail);
  }
}

}  // namespace
}  // namespace corvale::scan
