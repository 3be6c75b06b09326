#include "base/user_temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvale {
namespace {

TEST(UserTempDir, MadePrivateAndRefusedWhenAnotherShapeIsThere) {
  testing::TempDir tmp;
  testing::ScopedEnv env("TMPDIR", tmp.path() + "/");
  const std::string want = tmp / ("com.quillory.organizer-" + std::to_string(::getuid()));
  EXPECT_EQ(user_temp_dir_path(), want);
  ASSERT_EQ(user_temp_dir().value(), want);
  struct stat st;
  ASSERT_EQ(::lstat(want.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(user_temp_dir().value(), want);  // found again

  ::chmod(want.c_str(), 0755);  // readable by others: refused, not repaired
  EXPECT_FALSE(user_temp_dir().ok());
  ::chmod(want.c_str(), 0700);

  std::filesystem::remove(want);
  std::filesystem::create_directory(tmp / "elsewhere");
  std::filesystem::create_directory_symlink(tmp / "elsewhere", want);  // a planted link
  EXPECT_FALSE(user_temp_dir().ok());

  testing::ScopedEnv relative("TMPDIR", "relative/dir");
  EXPECT_EQ(user_temp_dir_path(), "/tmp/com.quillory.organizer-" + std::to_string(::getuid()));
}

}  // namespace
}  // namespace corvale
