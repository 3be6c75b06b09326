/*
 * The sampled digest, the full digest and the file stamp are checked against values obtained
 * another way: command-line hash tools, an in-process BLAKE3 and file times set by hand. Content
 * comes from a seeded generator, so each run hashes the same bytes. Read callbacks handed to the
 * digests count bytes, return an error or change the file, which is how the tests reach the middle
 * of a read. The last test finds the root that owns a path and needs no files.
 */
#include "scan/fingerprint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <fstream>

#include <cstdio>
#include <random>

#include "base/hash.h"
#include "scan_test_support.h"
#include "support/hash_oracles.h"

namespace corvale::scan {
namespace {

using testing::TempDir;
using testing::write_file;

using corvale::testing::have_tool;
using corvale::testing::tool_digest_of_file;

// Lowest byte first whatever the machine's own byte order: 65537 becomes 01 00 01 followed by five
// zero bytes.
std::string le64(uint64_t v) {
  std::string s;
  for (int k = 0; k < 8; ++k) s += static_cast<char>(v >> (8 * k));
  return s;
}

// The generator's sequence is fixed by its seed, so a failure can be repeated with the same bytes.
std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// The stored sample digest reversed is XXH128's canonical (big-endian) form.
std::string canonical_hex(const SampleDigest& d) {
  SampleDigest r;
  std::reverse_copy(d.begin(), d.end(), r.begin());
  return to_hex(r);
}

TEST(SampleDigest, MatchesXxhsumOverSizeAndSampledBlocks) {
  if (!have_tool("xxhsum")) GTEST_SKIP() << "xxhsum not installed";
  TempDir dir;
  struct Case {
    size_t size;
    std::vector<uint64_t> offsets;  // sampled 64 KiB blocks; empty: the whole file
  };
  // 196608 is three blocks of 65536 and is still hashed whole; one byte more switches to sampling.
  // The middle block starts at half of size minus 65536, rounded down: 131073 / 2 = 65536 for
  // 196609, and 934464 / 2 = 467232 for 1000000.
  const Case cases[] = {
      {0, {}},
      {1, {}},
      {65537, {}},
      {196608, {}},
      {196609, {0, 65536, 131073}},
      {1000000, {0, (1000000 - 65536) / 2, 1000000 - 65536}},
  };
  for (const auto& c : cases) {
    const std::string content = random_bytes(c.size, static_cast<uint32_t>(c.size));
    write_file(dir / "f.bin", content);
    // The expected input is the size in eight bytes, then the whole content or the three blocks in
    // file order. Any change to this layout changes each digest.
    std::string hashed = le64(c.size);
    if (c.offsets.empty()) {
      hashed += content;
    } else {
      for (uint64_t o : c.offsets) hashed += content.substr(o, 65536);
    }
    write_file(dir / "expected.bin", hashed);
    auto got = sample_digest(dir / "f.bin", {});
    ASSERT_TRUE(got.ok()) << to_string(got.error());
    EXPECT_EQ(canonical_hex(got->digest), tool_digest_of_file("xxhsum -H2", dir / "expected.bin"))
        << c.size;
    EXPECT_EQ(got->stamp.byte_size, static_cast<int64_t>(c.size));
  }
}

TEST(SampleDigest, UnsampledBytesDoNotCountButTheSizeDoes) {
  TempDir dir;
  std::string a = random_bytes(196609, 1);
  std::string b = a;
  // The second block ends at 131071 and the third starts at 131073, so this is the one byte of the
  // file that no block covers. XOR with a nonzero value is sure to change it, where writing a
  // fixed value might not.
  b[131072] ^= 0x55;  // between the second and third block
  write_file(dir / "a", a);
  write_file(dir / "b", b);
  EXPECT_EQ(sample_digest(dir / "a", {})->digest, sample_digest(dir / "b", {})->digest);
  b[131073] ^= 0x55;  // first byte of the third block
  write_file(dir / "b", b);
  EXPECT_NE(sample_digest(dir / "a", {})->digest, sample_digest(dir / "b", {})->digest);
  write_file(dir / "c", std::string(10, 'x'));
  write_file(dir / "d", std::string(11, 'x'));
  EXPECT_NE(sample_digest(dir / "c", {})->digest, sample_digest(dir / "d", {})->digest);
}

TEST(FullDigest, MatchesB3sum) {
  TempDir dir;
  // The in-process hash checks each size on any machine; b3sum is a second opinion where it is
  // installed.
  for (size_t size : {size_t{0}, size_t{1}, size_t{1048576}, size_t{3 * 1048576 + 17}}) {
    const std::string content = random_bytes(size, 7);
    write_file(dir / "f.bin", content);
    auto got = full_file_digest(dir / "f.bin", {});
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->digest, blake3(content));
    if (have_tool("b3sum")) {
      EXPECT_EQ(to_hex(got->digest), tool_digest_of_file("b3sum", dir / "f.bin"));
    }
  }
}

TEST(FullDigest, LargeFileHashedOnThreadsMatchesB3sum) {
  TempDir dir;
  const std::string path = dir / "big.bin";
  // The first two sizes lie one byte apart at 8 MiB; the third ends in an incomplete MiB.
  for (size_t size : {size_t{8 * 1048576}, size_t{8 * 1048576 + 1}, size_t{19 * 1048576 + 4321}}) {
    // Written, and hashed on one thread, a piece at a time: no copy of the
    // whole file is held in memory.
    Blake3 expected;
    {
      // The end of this block closes and flushes the stream, which has to happen before the digest
      // opens the same path.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      for (size_t at = 0, k = 0; at < size; ++k) {
        // The seed rises with each piece (100, 101, ...), so the pieces differ and reading them in
        // the wrong order would change the digest.
        const std::string piece = random_bytes(std::min<size_t>(size - at, 65536), 100 + k);
        out << piece;
        expected.update(piece);
        at += piece.size();
      }
    }
    uint64_t fed = 0;
    // The plain counter relies on callback calls not overlapping, even when the hashing runs on
    // threads. The reported lengths must add up to the file size.
    auto cb = std::make_shared<const ReadCallback>(
        [&](const std::string&, bool full, uint64_t n) -> Result<void, ScanError> {
          EXPECT_TRUE(full);
          fed += n;
          return {};
        });
    auto got = full_file_digest(path, {nullptr, cb});
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(fed, size);
    EXPECT_EQ(got->digest, expected.finish());
    EXPECT_EQ(to_hex(got->digest), tool_digest_of_file("b3sum", path));
  }
  // A callback error stops the digest part-way, threads and all.
  auto stop = std::make_shared<const ReadCallback>(
      [calls = 0](const std::string&, bool, uint64_t) mutable -> Result<void, ScanError> {
        // The count lives in the lambda itself, hence mutable: four calls pass and the fifth
        // returns the error that the digest must hand back. The path still holds the 19 MiB file
        // of the last round.
        if (++calls == 5) return err(ScanError{WorkerStopped{}});
        return {};
      });
  EXPECT_TRUE(full_file_digest(path, {nullptr, stop}).error().is<WorkerStopped>());
}

TEST(Digests, CancelAndCallbackAbortBetweenReads) {
  TempDir dir;
  write_file(dir / "f.bin", random_bytes(300000, 3));
  auto cancel = make_cancel_flag();
  // The flag is already set when the digest starts, so it must end in the cancel error and not in
  // a digest.
  cancel->store(true);
  EXPECT_EQ(to_string(sample_digest(dir / "f.bin", {cancel, nullptr}).error()),
            "scan cancelled; previously committed batches remain durable");
  std::vector<std::pair<bool, uint64_t>> calls;
  auto cb = std::make_shared<const ReadCallback>(
      [&](const std::string&, bool full, uint64_t n) -> Result<void, ScanError> {
        calls.emplace_back(full, n);
        // 300000 bytes are more than 196608, so three blocks would be sampled. The error on the
        // second call stops the digest before the third, which leaves exactly two calls, both with
        // full false.
        if (calls.size() == 2) return err(ScanError{WorkerStopped{}});
        return {};
      });
  EXPECT_TRUE(sample_digest(dir / "f.bin", {nullptr, cb}).error().is<WorkerStopped>());
  EXPECT_EQ(calls, (std::vector<std::pair<bool, uint64_t>>{{false, 65536}, {false, 65536}}));
}

TEST(FileStamp, RulesAndChanges) {
  TempDir dir;
  write_file(dir / "f", "abc");
  auto s = stat_file_stamp(dir / "f");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->byte_size, 3);
  EXPECT_FALSE(s->filesystem_id);
  EXPECT_TRUE(ensure_file_unchanged(dir / "f", *s).ok());

  // A time before 1970 is negative and valid.
  struct timeval times[2] = {{-86400, 0}, {-86400, 500000}};
  ASSERT_EQ(utimes((dir / "f").c_str(), times), 0);
  auto old = stat_file_stamp(dir / "f");
  ASSERT_TRUE(old.ok());
  // utimes takes the access time first and the modification time second, so the half second
  // belongs to this one: -86400 s + 0.5 s = -86399500000000 ns.
  EXPECT_EQ(old->mtime_ns, -86400LL * 1000000000 + 500000000);
  // The file still has its three bytes; the modification time alone is enough to count as a
  // change.
  EXPECT_EQ(to_string(ensure_file_unchanged(dir / "f", *s).error()),
            "file changed while fingerprinting or waiting for commit: " + dir / "f");

  std::filesystem::create_directory(dir / "d");
  // The link points to a regular file and is refused all the same, so the stamp looks at the link
  // and not at its target.
  ASSERT_EQ(symlink("f", (dir / "l").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "p").c_str(), 0600), 0);
  for (const char* name : {"d", "l", "p"})
    EXPECT_EQ(to_string(stat_file_stamp(dir / name).error()),
              "not a regular file, or a symbolic link: " + dir / name);
  // A path that turned into a folder has changed; a vanished one is an Io error.
  EXPECT_TRUE(ensure_file_unchanged(dir / "d", *old).error().is<FileChanged>());
  EXPECT_TRUE(ensure_file_unchanged(dir / "gone", *old).error().is<IoFailure>());
  // Digests refuse what a stamp refuses, and never block on a FIFO.
  EXPECT_TRUE(sample_digest(dir / "p", {}).error().is<NotRegular>());
  EXPECT_TRUE(full_file_digest(dir / "l", {}).error().is<NotRegular>());
}

TEST(Digests, FileThatShrinksOrGrowsWhileReadGivesNoDigest) {
  TempDir dir;
  const std::string path = dir / "f";
  // The callback runs after the first block: the file is cut short before
  // the second sampled block, or grows.
  const auto run = [&](std::function<void()> change) {
    // Written anew for each run, because the change before left the file with another length.
    write_file(path, random_bytes(300000, 9));
    bool done = false;
    auto cb = std::make_shared<const ReadCallback>(
        [&](const std::string&, bool, uint64_t) -> Result<void, ScanError> {
          // Later blocks call back too; the flag keeps the change to the first call.
          if (!done) change();
          done = true;
          return {};
        });
    return sample_digest(path, {nullptr, cb});
  };
  // The blocks start at 0, 117232 and 234464. Cut to 100000 bytes, the file ends before the second
  // one, so the read itself fails.
  auto shrunk = run([&] { ASSERT_EQ(truncate(path.c_str(), 100000), 0); });
  ASSERT_FALSE(shrunk.ok());
  EXPECT_TRUE(shrunk.error().is<IoFailure>()) << to_string(shrunk.error());
  // Here all three blocks can still be read in full, so only comparing the file's stamp again can
  // show the growth.
  auto grown = run([&] { ASSERT_EQ(truncate(path.c_str(), 400000), 0); });
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(to_string(grown.error()),
            "file changed while fingerprinting or waiting for commit: " + path);
}

TEST(OwningRoot, DeepestRootWinsAndLaterOnATie) {
  // A trailing slash adds no depth, so roots 2 and 3 tie for /A/B/C/x.mp3 and the later one wins.
  // /A/BB/x.mp3 belongs to root 1, because matching goes by whole path components and not by
  // leading letters.
  const std::vector<ScanRoot> roots = {{"/A", 1, 5}, {"/A/B", 2, 7}, {"/A/B/", 3, 9}, {"/X", 4, 1}};
  EXPECT_EQ(owning_root(roots, "/A/B/C/x.mp3")->id, 3);
  EXPECT_EQ(owning_root(roots, "/A/x.mp3")->id, 1);
  EXPECT_EQ(owning_root(roots, "/A/BB/x.mp3")->id, 1);
  EXPECT_EQ(to_string(owning_root(roots, "/Y/x.mp3").error()), "invalid root: /Y/x.mp3");
}

}  // namespace
}  // namespace corvale::scan
