/*
 * Pins the exact text that to_string gives for each kind of pack error: a bare code, or a code
 * followed by a JSON object holding the detail or file name.
 */
#include "translation/pack/pack_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace corvale::translation {
namespace {

TEST(PackErrorTest, DisplayTexts) {
  // A detail that is itself an error text gets its quotes and backslashes escaped, so b\c comes
  // out as b\\c. ENOSPC and EROFS become codes, while EIO keeps the system's own wording.
  const std::vector<std::pair<PackError, std::string>> cases = {
      {PackBusy{}, "PACK_BUSY"},
      {PackCancelled{}, "PACK_CANCELLED"},
      {PackSource{}, "PACK_SOURCE"},
      {PackNetwork{"timed out"}, R"(PACK_NETWORK {"detail":"timed out"})"},
      {PackNetworkMirror{"HTTP 503"}, R"(PACK_NETWORK.mirror {"detail":"HTTP 503"})"},
      {PackIntegrity{"model.gguf"}, R"(PACK_INTEGRITY {"file":"model.gguf"})"},
      {PackMissing{"LICENSE.txt"}, R"(PACK_MISSING {"file":"LICENSE.txt"})"},
      {PackIo{R"(PACK_SOURCE {"a":"b\c"})"},
       R"(PACK_IO {"detail":"PACK_SOURCE {\"a\":\"b\\c\"}"})"},
      {pack_io_error(ENOSPC), R"(PACK_IO {"detail":"DISK_FULL"})"},
      {pack_io_error(EROFS), R"(PACK_IO {"detail":"DISK_DENIED"})"},
      {pack_io_error(EIO), R"(PACK_IO {"detail":"Input/output error"})"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(to_string(error), text);
}

}  // namespace
}  // namespace corvale::translation
