/*
 * Checks how leased_file_path joins an encoded root and relative path into native bytes, and which
 * relative paths it refuses.
 */
#include "jobs/lease/job_path.h"

#include <gtest/gtest.h>

#include "scan/path_blob.h"

namespace corvale::jobs {
namespace {

TEST(LeasedFilePathTest, JoinsRootAndRelativePath) {
  auto p = leased_file_path(scan::encode_path_blob("/lib"), scan::encode_path_blob("a/b.mp3"));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, "/lib/a/b.mp3");
  // A root ending in a slash gets no second one, and the byte 0xff, invalid in UTF-8, survives the
  // round trip.
  auto slash = leased_file_path(scan::encode_path_blob("/lib/"), scan::encode_path_blob("x\xff"));
  ASSERT_TRUE(slash.ok());
  EXPECT_EQ(*slash, "/lib/x\xff");
  EXPECT_TRUE(
      leased_file_path(scan::encode_path_blob("/lib"), scan::encode_path_blob("..a/.b")).ok());
}

TEST(LeasedFilePathTest, RefusesPathsThatLeaveTheRoot) {
  // Empty components and any ".." are refused, even where "a/.." stays inside. The explicit length
  // keeps the NUL byte.
  const std::string refused[] = {"",   "/etc/passwd", "../x", "a/../../x",           "a//b",
                                 "a/", "..",          "a/..", std::string("a\0b", 3)};
  for (const auto& rel : refused) {
    auto p = leased_file_path(scan::encode_path_blob("/lib"), scan::encode_path_blob(rel));
    ASSERT_FALSE(p.ok()) << rel;
    EXPECT_EQ(scan::to_string(p.error()),
              "invalid scan configuration: " + std::string(kUnsafeRelativePath));
  }
  // One byte cannot form a UTF-16 unit, so decoding fails first.
  auto odd_root = leased_file_path(std::string("\x2f", 1), scan::encode_path_blob("a"));
  ASSERT_FALSE(odd_root.ok());
  EXPECT_EQ(scan::to_string(odd_root.error()),
            "invalid scan configuration: invalid UTF-16 path BLOB");
}

}  // namespace
}  // namespace corvale::jobs
