/*
 * Checks a file hash that adds the file size, the little-endian 64-bit words of the first 65,536
 * bytes and those of the last 65,536, modulo 2^64. A shorter file counts in full at both ends.
 * words() computes the expected sums separately from the tested code, and the other tests cover
 * system errors, a size larger than the file and the digest's byte order.
 */
#include "assets/oshash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::assets {
namespace {

using testing::TempDir;

// The sum of `bytes` as little-endian words, written out byte by byte.
uint64_t words(const std::string& bytes) {
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    sum += uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * (i % 8));
  return sum;
}

// The bytes repeat every 251 places, which is no multiple of 8, so neighbouring words differ and a
// misplaced tail tends to change the sum.
std::string pattern(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + 7) % 251);
  return out;
}

TEST(Oshash, SumsSizeHeadAndTail) {
  const std::string p65536 = pattern(65'536);
  const std::string p65537 = pattern(65'537);
  const std::string p200k = pattern(200'000);
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t want;
  };
  // Three bytes make the word 0x030201; counted twice and with the size 3 added, that is 0x060405.
  // Sixteen 0xff bytes give four words of -1 over both ends, so the sum wraps to 16 - 4 = 12.
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"three bytes", std::string("\x01\x02\x03"), 0x060405},
      {"a padded word", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9),
       9 + 2 * (0x0807060504030201 + 9)},
      {"65,536 bytes twice", p65536, 65'536 + 2 * words(p65536)},
      {"65,537 bytes: the tail from offset 1", p65537,
       65'537 + words(p65537.substr(0, 65'536)) + words(p65537.substr(1))},
      {"a longer file", p200k,
       200'000 + words(p200k.substr(0, 65'536)) + words(p200k.substr(200'000 - 65'536))},
      {"wrapping sums", std::string(16, '\xff'), 16 + 4 * UINT64_MAX},
  };
  TempDir dir;
  for (const Case& c : cases) {
    testing::write_file(dir / "f", c.bytes);
    auto hash = oshash_file(dir / "f");
    ASSERT_TRUE(hash.ok()) << c.name << ": " << hash.error();
    EXPECT_EQ(*hash, c.want) << c.name;
  }
}

TEST(Oshash, FailuresAreTheSystemsTexts) {
  TempDir dir;
  auto missing = oshash_file(dir / "gone");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto folder = oshash_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory");
}

// The size is taken once, before the reads: a file cut short after that
// fails the exact read.
TEST(Oshash, AFileShorterThanItsSizeFailsTheExactRead) {
  TempDir dir;
  testing::write_file(dir / "f", pattern(100'000));
  const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The head is complete for both sizes. For 100,001 the tail starts at 34,465 and lacks one byte;
  // for 200,000 it starts at 134,464, past the end.
  for (uint64_t size : {uint64_t{100'001}, uint64_t{200'000}}) {
    auto hash = oshash_descriptor(fd, size);
    ASSERT_FALSE(hash.ok()) << size;
    EXPECT_EQ(hash.error(), kShortReadText) << size;
  }
  // A head cut short.
  ASSERT_EQ(::truncate((dir / "f").c_str(), 10), 0);
  auto head = oshash_descriptor(fd, 1'000);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error(), kShortReadText);
  // Given the true size, the same descriptor still hashes correctly after the failed calls.
  EXPECT_EQ(oshash_descriptor(fd, 10).value(), oshash_file(dir / "f").value());
  ::close(fd);
}

TEST(Oshash, DigestsAreBigEndianBytes) {
  EXPECT_EQ(fingerprint_digest(0x0102030405060708), std::string("\x01\x02\x03\x04\x05\x06\x07\x08"));
}

}  // namespace
}  // namespace corvale::assets
