// Digests are checked against the command-line tools of the same algorithms
// (b3sum, sha256sum, md5sum) over inputs at block boundaries.
#include "base/hash.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/hash_oracles.h"

namespace corvale {
namespace {

std::string make_input(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 0x12345678u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

using corvale::testing::tool_digest;

// The digest of `data` fed in one update.
Md5Digest md5_of(std::string_view data) {
  Md5 h;
  h.update(as_bytes(data));
  return h.finish();
}

class HashOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(HashOracle, MatchesCommandLineTools) {
  std::string data = make_input(GetParam());
  EXPECT_EQ(to_hex(blake3(data)), tool_digest("b3sum --no-names", data));
  EXPECT_EQ(to_hex(sha256(data)), tool_digest("sha256sum", data));
  EXPECT_EQ(to_hex(md5_of(data)), tool_digest("md5sum", data));
}

INSTANTIATE_TEST_SUITE_P(Sizes, HashOracle, ::testing::Values(0, 1, 1025, 1024 * 1024 + 1));

TEST(Hash, StreamingEqualsOneShot) {
  std::string data = make_input(200'003);
  Blake3 b;
  Sha256 s;
  for (size_t off = 0; off < data.size(); off += 7919) {
    std::string_view part = std::string_view(data).substr(off, 7919);
    b.update(part);
    s.update(part);
  }
  EXPECT_EQ(b.finish(), blake3(data));
  EXPECT_EQ(s.finish(), sha256(data));
}

TEST(Hash, KnownVectors) {
  EXPECT_EQ(blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(xxh3_64(as_bytes("")), 0x2D06800538D394C2ull);
}

}  // namespace
}  // namespace corvale
