/*
 * Looks tool names up in a temporary folder that an environment variable points to, and checks
 * which entries count as tools. The folder is filled with a script, directories and links before
 * the first lookup. The other tests check the folder used when the variable gives none, and how a
 * path is turned into a file address.
 */
#include "tools/native_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace corvale::tools {
namespace {

using corvale::testing::TempDir;

TEST(NativeTools, ResolvesOnlyRegularFilesInTheNativeFolder) {
  TempDir dir;
  testing::ScopedEnv env(kNativeDirVariable, dir.path());
  testing::write_script(dir / "ffprobe", "exit 0\n");
  std::filesystem::create_directory(dir / "ffmpeg");
  std::filesystem::create_directory(dir / "target");
  std::filesystem::create_symlink(dir / "ffprobe", dir / "linked");
  std::filesystem::create_symlink(dir / "target", dir / "folder-link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");

  EXPECT_EQ(resolve_native_tool("ffprobe").value(), dir / "ffprobe");
  // A link is judged by its target but returned under its own path, so this is not dir/ffprobe.
  EXPECT_EQ(resolve_native_tool("linked").value(), dir / "linked");
  // The first name was never created. The others exist but do not lead to a regular file, and they
  // give the same error as an absent one.
  for (const char* name : {"framewell", "ffmpeg", "folder-link", "dangling"}) {
    auto r = resolve_native_tool(name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), NativeToolError(ToolMissing{})) << name;
  }
}

TEST(NativeTools, DefaultFolderIsBesideTheExecutable) {
  testing::ScopedEnv env(kNativeDirVariable, std::nullopt);
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(native_tool_folder().value(), (exe.parent_path() / "native").string());
  // An empty value falls back to the default just as an unset one does.
  testing::ScopedEnv empty(kNativeDirVariable, "");
  EXPECT_EQ(native_tool_folder().value(), (exe.parent_path() / "native").string());
}

TEST(NativeTools, ToolPathsReachTheToolsAsFileAddresses) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(tool_file_url("/a/-b.mp4"), "file:/a/-b.mp4");
  // A relative path is made absolute, so a leading dash, or the http: below, cannot begin the path
  // part.
  EXPECT_EQ(tool_file_url("-i.mp4"), "file:" + cwd + "/-i.mp4");
  EXPECT_EQ(tool_file_url("http:x.mp4"), "file:" + cwd + "/http:x.mp4");
}

}  // namespace
}  // namespace corvale::tools
