// The rule for the runtime library file, before anything is loaded: a
// regular file inside an allowed folder, owned by this user or root, not
// writable by group or others; anything else is runtime_missing with the
// path as given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "inference/onnx/onnx_runtime.h"
#include "records/inference_error.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::inference {
namespace {

using records::InferenceError;
using records::InferenceErrorKind;

TEST(OnnxRuntimeFile, OnlyAPrivateRegularFileInsideAnAllowedFolderIsAccepted) {
  // The file sits in a sibling of `models` under the same temporary folder, so it passes every
  // other part of the rule and can only be refused for its place.
  corvale::testing::TempDir tmp;
  const std::string models = tmp / "models";
  const std::string outside = tmp / "elsewhere/lib.so";
  corvale::testing::write_file(outside, "runtime");
  // The mode is set by chmod after the write because a mode given at creation is cut by the umask,
  // which could silently drop the group bit of 0664 and turn that case into an accepted file.
  const auto file = [&](const std::string& name, mode_t mode) {
    const std::string path = models + "/" + name;
    corvale::testing::write_file(path, "runtime");
    ::chmod(path.c_str(), mode);
    return path;
  };
  const std::string good = file("lib.so", 0644);
  std::filesystem::create_directories(models + "/folder.so");
  // Both links live in the allowed folder and differ only in their target, so the pair shows that
  // the target decides and not the place of the link.
  ASSERT_EQ(::symlink(outside.c_str(), (models + "/link-out.so").c_str()), 0);
  ASSERT_EQ(::symlink(good.c_str(), (models + "/link-in.so").c_str()), 0);

  const struct {
    const char* name;
    std::string path;
    bool accepted;
  } cases[] = {
      {"a private file", good, true},
      {"read-only for everybody", file("ro.so", 0444), true},
      {"a link to a file inside", models + "/link-in.so", true},
      {"missing", models + "/missing.so", false},
      {"a folder", models + "/folder.so", false},
      {"empty", "", false},
      {"outside every folder", outside, false},
      {"a link leading out", models + "/link-out.so", false},
      {"a dot-dot way out", models + "/../elsewhere/lib.so", false},
      {"writable by the group", file("group.so", 0664), false},
      {"writable by others", file("others.so", 0646), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_runtime_file(c.path, {models});
    if (c.accepted) {
      ASSERT_TRUE(checked.ok()) << records::to_string(checked.error());
      // An accepted path comes back resolved: for link-in.so the result is the path of lib.so, not
      // of the link.
      EXPECT_EQ(*checked, std::filesystem::canonical(c.path).string());
    } else {
      ASSERT_FALSE(checked.ok());
      // A refusal keeps the path unresolved, so the dot-dot case still shows its dots in the
      // message.
      EXPECT_EQ(checked.error(),
                (InferenceError{InferenceErrorKind::NativeRuntimeUnavailable, c.path}));
      EXPECT_EQ(records::to_string(checked.error()), "native ONNX runtime unavailable: " + c.path);
      EXPECT_EQ(records::inference_error_code(checked.error()), "runtime_missing");
    }
  }
}

TEST(OnnxRuntimeFile, APathThatIsNotUtf8IsShownWithReplacementCharacters) {
  corvale::testing::TempDir tmp;
  // No such file is written, so the check fails and its message has to carry the name. The lone
  // byte 0xFF becomes the three bytes EF BF BD, which are U+FFFD in UTF-8.
  EXPECT_EQ(check_runtime_file(tmp / "lib\xff.so", {tmp.path()}).error().message,
            tmp / "lib\xEF\xBF\xBD.so");
}

TEST(OnnxRuntimeFile, NoFolderAndTheRootAllowNothing) {
  corvale::testing::TempDir tmp;
  const std::string path = tmp / "lib.so";
  corvale::testing::write_file(path, "runtime");
  const std::string root_link = tmp / "root";
  ASSERT_EQ(::symlink("/", root_link.c_str()), 0);
  // Each spelling of the root would contain every absolute path if it counted as a folder. The
  // link shows that an entry is judged by what it resolves to.
  for (const std::vector<std::string>& folders :
       {std::vector<std::string>{}, {""}, {"/"}, {"//"}, {root_link}}) {
    EXPECT_FALSE(check_runtime_file(path, folders).ok()) << (folders.empty() ? "none" : folders[0]);
  }
  // An entry that allows nothing is passed over and does not spoil the valid one after it.
  EXPECT_TRUE(check_runtime_file(path, {"", tmp.path()}).ok());
}

TEST(OnnxRuntimeFile, AFileOfAnotherOwnerIsRefused) {
  // The file must end up with an owner who is neither the caller nor root, and only root can
  // arrange that.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  corvale::testing::TempDir tmp;
  const std::string path = tmp / "lib.so";
  corvale::testing::write_file(path, "runtime");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(check_runtime_file(path, {tmp.path()}).error(),
            (InferenceError{InferenceErrorKind::NativeRuntimeUnavailable, path}));
  // Handing the same file back to root makes it acceptable, so the owner alone caused the refusal
  // above.
  ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  EXPECT_TRUE(check_runtime_file(path, {tmp.path()}).ok());
}

}  // namespace
}  // namespace corvale::inference
