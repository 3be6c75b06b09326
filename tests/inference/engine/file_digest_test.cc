#include "inference/engine/file_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "support/files.h"
#include "support/hash_oracles.h"
#include "support/temp_dir.h"

namespace corvale::inference {
namespace {

using records::InferenceErrorKind;

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

TEST(VerifyFileSha256, ComparesTheWholeDigestIgnoringLetterCase) {
  testing::TempDir dir;
  // More than one buffer, so the hash spans several reads.
  std::string data(kDigestBufferBytes + 12345, '\0');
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
  auto r = verify_file_sha256(missing, std::string(64, '0'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()),
            "model pack unavailable: " + missing + ": No such file or directory");

  // A folder opens on Linux; its read fails and only the system text is told.
  r = verify_file_sha256(dir.path(), std::string(64, '0'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), "model pack unavailable: Is a directory");

  const std::string odd = dir / "m\xFF.onnx";
  testing::write_file(odd, "x");
  r = verify_file_sha256(odd, std::string(64, '0'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, (dir / "m\xEF\xBF\xBD.onnx"));
}

}  // namespace
}  // namespace corvale::inference
