#include "translation/pack/pack_join.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "base/hash.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::translation {
namespace {

namespace fs = std::filesystem;
using corvale::testing::read_file;
using corvale::testing::write_file;

class JoinPartsTest : public ::testing::Test {
 protected:
  // A part of `bytes` bytes whose content depends on `seed`.
  fs::path part(std::string name, size_t bytes, char seed) {
    std::string body(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) body[i] = static_cast<char>(seed + i * 7 % 251);
    const std::string path = dir_ / name;
    write_file(path, body);
    whole_ += body;
    return path;
  }
  Result<std::string, PackError> join(const std::vector<fs::path>& parts) {
    return join_parts_hashed(parts, dest_, cancel_, [this](uint64_t n) { reports_.push_back(n); });
  }
  static std::string text(const Result<std::string, PackError>& r) {
    return r.ok() ? *r : to_string(r.error());
  }

  corvale::testing::TempDir dir_;
  std::string dest_ = dir_ / "model.gguf.partial";
  std::string whole_;
  std::atomic<bool> cancel_{false};
  std::vector<uint64_t> reports_;
};

TEST_F(JoinPartsTest, PartsAreJoinedInOrderWithTheirDigest) {
  // Parts that span several 1 MiB reads and blocks that do not fill one.
  const std::vector<fs::path> parts = {part("p.001", 2'500'000, 'a'), part("p.002", 17, 'b'),
                                       part("p.003", 1'048'576, 'c')};
  write_file(dest_, std::string(5'000'000, 'z'));  // an old, longer file is emptied first

  const auto digest = join(parts);
  ASSERT_TRUE(digest.ok()) << text(digest);
  EXPECT_EQ(*digest, sha256_hex(whole_));
  EXPECT_EQ(read_file(dest_), whole_);
  // Bytes written so far after every block read.
  EXPECT_EQ(reports_,
            (std::vector<uint64_t>{1'048'576, 2'097'152, 2'500'000, 2'500'017, 3'548'593}));
}

TEST_F(JoinPartsTest, CancelIsSeenBeforeTheNextRead) {
  const std::vector<fs::path> parts = {part("p.001", 3'000'000, 'a')};
  auto digest = join_parts_hashed(parts, dest_, cancel_, [this](uint64_t n) {
    reports_.push_back(n);
    cancel_ = true;
  });
  EXPECT_EQ(text(digest), "PACK_CANCELLED");
  EXPECT_EQ(reports_, std::vector<uint64_t>{1'048'576});

  reports_.clear();
  EXPECT_EQ(text(join(parts)), "PACK_CANCELLED");  // raised before the first read
  EXPECT_TRUE(reports_.empty());
}

TEST_F(JoinPartsTest, FileErrorsCarryTheSystemText) {
  const fs::path good = part("p.001", 10, 'a');
  EXPECT_EQ(text(join({good, dir_ / "p.002"})),
            R"(PACK_IO {"detail":"No such file or directory"})");
  // The destination stays for the caller to delete.
  EXPECT_TRUE(corvale::testing::present(dest_));

  fs::create_directories(dir_ / "folder");
  EXPECT_EQ(text(join({dir_ / "folder"})), R"(PACK_IO {"detail":"Is a directory"})");
}

TEST_F(JoinPartsTest, LinksAreNeverOpened) {
  const fs::path good = part("p.001", 10, 'a');
  const std::string outside = dir_ / "outside";
  write_file(outside, "keep me");

  // A destination that is a link: the file it names is left alone.
  fs::create_symlink(outside, dest_);
  EXPECT_EQ(text(join({good})), R"(PACK_IO {"detail":"Too many levels of symbolic links"})");
  EXPECT_EQ(read_file(outside), "keep me");

  // A part that is a link is not read.
  fs::remove(dest_);
  fs::create_symlink(outside, dir_ / "p.002");
  EXPECT_EQ(text(join({good, dir_ / "p.002"})),
            R"(PACK_IO {"detail":"Too many levels of symbolic links"})");
}

}  // namespace
}  // namespace corvale::translation
