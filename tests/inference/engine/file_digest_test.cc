/*
 * Runs `verify_file_sha256` and `verify_file_sha256_of_size` on real files in a temporary folder,
 * with most expected digests taken from `sha256sum`. A file must first open and prove to be
 * regular, or the result is a "model pack unavailable" error with a reason. After that, a wrong
 * size or digest gives an "integrity mismatch" error that carries just the path. The tables turn
 * each result into one string, "ok" or the error's display text, so that kind and message are
 * compared together.
 */
#include "inference/engine/file_digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "support/files.h"
#include "support/hash_oracles.h"
#include "support/temp_dir.h"

namespace corvale::inference {
namespace {

using records::InferenceErrorKind;

// Takes its argument by value, so the caller's digest stays as it was. The lambda's parameter is
// `unsigned char` because `std::toupper` is undefined for negative values other than EOF.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

TEST(VerifyFileSha256, ComparesTheWholeDigestIgnoringLetterCase) {
  testing::TempDir dir;
  // More than one buffer, so the hash spans several reads.
  std::string data(kDigestBufferBytes + 12345, '\0');
  // The `i / 4096` term makes neighbouring 4096-byte blocks differ: byte 0 is 0, while byte 4096
  // is 28672 + 1, which is 1 modulo 256. Hashing one block twice or skipping one therefore changes
  // the digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  const std::string big = dir / "model.onnx";
  testing::write_file(big, data);
  const std::string empty = dir / "empty.bin";
  testing::write_file(empty, "");
  const std::string digest = testing::tool_digest_of_file("sha256sum", big);

  EXPECT_TRUE(verify_file_sha256(big, digest).ok());
  EXPECT_TRUE(verify_file_sha256(big, upper(digest)).ok());
  EXPECT_TRUE(
      verify_file_sha256(empty, "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855")
          .ok());
  // The 63-character prefix and the 65-character extension would pass if the comparison stopped at
  // the shorter of the two strings.
  for (const std::string& wrong :
       {digest.substr(0, 63), digest + "0", std::string(64, '0'), std::string()}) {
    auto r = verify_file_sha256(big, wrong);
    ASSERT_FALSE(r.ok()) << wrong;
    EXPECT_EQ(r.error(),
              (records::InferenceError{InferenceErrorKind::ModelPackIntegrityMismatch, big}));
  }
}

TEST(VerifyFileSha256, ReportsFilesItCannotReadAndShowsPathsAsText) {
  testing::TempDir dir;
  const std::string missing = dir / "gone.onnx";
  // Any digest would do here, since a file that cannot be opened is reported before anything is
  // compared.
  auto r = verify_file_sha256(missing, std::string(64, '0'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()),
            "model pack unavailable: " + missing + ": No such file or directory");

  // A folder opens on Linux, but only a regular file is read.
  r = verify_file_sha256(dir.path(), std::string(64, '0'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), "model pack unavailable: " + dir.path() + ": not a regular file");

  // 0xFF never occurs in valid UTF-8. The file is still found under its raw name, as the message
  // has no "No such file" suffix; the byte becomes U+FFFD just in the text shown.
  const std::string odd = dir / "m\xFF.onnx";
  testing::write_file(odd, "x");
  r = verify_file_sha256(odd, std::string(64, '0'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, (dir / "m\xEF\xBF\xBD.onnx"));
}

TEST(VerifyFileSha256, OnlyARegularFileIsHashed) {
  testing::TempDir dir;
  const std::string model = dir / "model.bin";
  testing::write_file(model, "weights");
  const std::string digest = testing::tool_digest_of_file("sha256sum", model);
  const std::string fifo = dir / "fifo.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir / "link.bin";
  ASSERT_EQ(::symlink(model.c_str(), link.c_str()), 0);
  const std::string to_zero = dir / "zero.bin";
  // The type check has to look at the link's target: reading /dev/zero never reaches an end, so
  // hashing it would hang the test.
  ASSERT_EQ(::symlink("/dev/zero", to_zero.c_str()), 0);

  const struct {
    std::string path;
    std::string outcome;  // "ok" or the error's display text
  } cases[] = {
      {model, "ok"},
      {link, "ok"},  // a link to a regular file is followed
      {"/dev/zero", "model pack unavailable: /dev/zero: not a regular file"},
      {"/dev/null", "model pack unavailable: /dev/null: not a regular file"},
      {to_zero, "model pack unavailable: " + to_zero + ": not a regular file"},
      // No writer ever opens it: the open must not wait for one.
      {fifo, "model pack unavailable: " + fifo + ": not a regular file"},
  };
  for (const auto& c : cases) {
    auto r = verify_file_sha256(c.path, digest);
    EXPECT_EQ(r.ok() ? "ok" : to_string(r.error()), c.outcome) << c.path;
  }
}

TEST(VerifyFileSha256, AStatedSizeBoundsWhatIsRead) {
  testing::TempDir dir;
  const std::string model = dir / "model.bin";
  testing::write_file(model, "weights");
  const std::string digest = testing::tool_digest_of_file("sha256sum", model);
  // A sparse file far larger than stated is refused without being read.
  const std::string huge = dir / "huge.bin";
  testing::write_file(huge, "");
  // `off_t{1}` widens the shift, since `1 << 40` would overflow an int. The file's size is 1 TiB,
  // yet it holds almost no disk blocks.
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0);

  // "weights" has 7 bytes, so 6 and 8 are refused although the digest is right. The /dev/zero row
  // shows that the file type is judged before the size.
  const struct {
    std::string path;
    uint64_t stated;
    std::string outcome;
  } cases[] = {
      {model, 7, "ok"},
      {model, 6, "model pack integrity mismatch: " + model},
      {model, 8, "model pack integrity mismatch: " + model},
      {huge, 7, "model pack integrity mismatch: " + huge},
      {"/dev/zero", 7, "model pack unavailable: /dev/zero: not a regular file"},
  };
  for (const auto& c : cases) {
    auto r = verify_file_sha256_of_size(c.path, digest, c.stated);
    EXPECT_EQ(r.ok() ? "ok" : to_string(r.error()), c.outcome) << c.path << " " << c.stated;
  }
}

}  // namespace
}  // namespace corvale::inference
