// The threaded BLAKE3 against b3sum at the sizes where its tree changes
// shape: around one piece, around powers of two of pieces, and odd counts
// with short last pieces.
#include "base/blake3_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/hash_oracles.h"

namespace corvale {
namespace {

std::string make_input(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 0x9e3779b9u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

TEST(Blake3Tree, ThreadedDigestIsB3sum) {
  constexpr size_t P = kBlake3Piece;
  const std::string data = make_input(13 * P + 999);
  for (size_t size : {size_t{1}, P - 1, P, P + 1, 2 * P, 2 * P + 1, 3 * P + 7, 4 * P, 4 * P + 1024,
                      5 * P + 1, 8 * P + 1, 13 * P + 999}) {
    SCOPED_TRACE(size);
    const std::string_view part = std::string_view(data).substr(0, size);
    const std::string expected =
        corvale::testing::tool_digest("b3sum --no-names", std::string(part));
    // Streamed in reads of uneven sizes, some ending on piece boundaries.
    Blake3Stream stream(3);
    size_t at = 0;
    for (size_t step = 0; at < part.size(); ++step) {
      auto room = stream.room();
      const size_t want = step % 3 == 0 ? room.size() : 70001 + step;
      const size_t n = std::min({want, room.size(), part.size() - at});
      std::memcpy(room.data(), part.data() + at, n);
      stream.commit(n);
      at += n;
    }
    (void)stream.room();  // the reader looks for more and finds the end
    EXPECT_EQ(to_hex(stream.finish()), expected);
  }
}

TEST(Blake3Tree, PiecesHashedInAnyOrderJoinToTheSameDigest) {
  constexpr size_t P = kBlake3Piece;
  const std::string data = make_input(6 * P + 3);
  const auto bytes = as_bytes(data);
  std::vector<Blake3Cv> cvs(6);
  for (size_t i : {5, 0, 3, 1, 4, 2}) cvs[i] = blake3_piece_cv(bytes.subspan(i * P, P), i);
  EXPECT_EQ(blake3_join(cvs, bytes.subspan(6 * P)), blake3(bytes));
}

}  // namespace
}  // namespace corvale
