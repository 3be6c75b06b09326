// read_file_capped: the cap, what is not a regular file, and links in the
// last component followed or refused.
#include "base/capped_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale {
namespace {

TEST(ReadFileCapped, CapsKindsAndFinalLinks) {
  testing::TempDir dir;
  testing::write_file(dir / "a.txt", "0123456789");
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir / "a.txt").c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "via").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "via/up").c_str()), 0);

  struct Case {
    std::string path;
    size_t cap;
    FinalLink link;
    std::string text;  // when read
    int error;         // else the open's errno
  };
  const Case cases[] = {
      {dir / "a.txt", 100, FinalLink::Follow, "0123456789", 0},
      {dir / "a.txt", 4, FinalLink::Follow, "0123", 0},
      {dir / "folder", 100, FinalLink::Follow, "", EISDIR},
      {dir / "fifo", 100, FinalLink::Follow, "", EINVAL},
      {dir / "link.txt", 100, FinalLink::Follow, "0123456789", 0},
      {dir / "link.txt", 100, FinalLink::Refuse, "", ELOOP},
      // Only the last component is checked: a link to a folder on the way
      // is followed.
      {dir / "via/up/a.txt", 100, FinalLink::Refuse, "0123456789", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = read_file_capped(c.path, c.cap, c.link);
    if (c.error == 0) {
      ASSERT_TRUE(got.ok()) << got.error().code.message();
      EXPECT_EQ(*got, c.text);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().stage, FileReadError::Stage::Open);
      EXPECT_EQ(got.error().code.value(), c.error);
    }
  }
}

}  // namespace
}  // namespace corvale
