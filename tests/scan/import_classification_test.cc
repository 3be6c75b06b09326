#include "scan/import_classification.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>

#include "scan_test_support.h"

namespace corvale::scan {
namespace {

using testing::TempDir;
using testing::write_file;

std::string canonical(const std::string& p) { return std::filesystem::canonical(p).string(); }

void make_zip(const std::string& path) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr);
  static const char data[] = "x";
  zip_file_add(za, "a.mp3", zip_source_buffer(za, data, 1, 0), 0);
  ASSERT_EQ(zip_close(za), 0);
}

TEST(ClassifyImportPaths, FoldersArchivesAndMedia) {
  TempDir dir;
  const std::string lib = canonical(dir.path());
  write_file(lib + "/RJ01/01.mp3", "x");
  write_file(lib + "/RJ01/02.mp3", "x");
  write_file(lib + "/notes.txt", "x");
  write_file(lib + "/pack.7z", "x");
  write_file(lib + "/other/cover.jpg", "x");
  make_zip(lib + "/RJ02.ZIP");
  write_file(lib + "/bad.zip", "not a zip");
  std::filesystem::create_directory(lib + "/RJ03");
  std::filesystem::create_directory_symlink(lib + "/RJ03", lib + "/alias");

  auto c = classify_import_paths({lib + "/RJ01/01.mp3", lib + "/RJ01/02.mp3"});
  EXPECT_EQ(c.folders, std::vector<std::string>{lib + "/RJ01"});

  c = classify_import_paths({lib + "/RJ01", lib + "/", lib + "/RJ01/../RJ01"});
  EXPECT_EQ(c.folders, std::vector<std::string>{lib});

  c = classify_import_paths({lib + "/notes.txt", lib + "/pack.7z"});
  EXPECT_TRUE(c.folders.empty());
  EXPECT_EQ(c.skipped, 2u);

  for (int round = 0; round < 2; ++round) {
    c = classify_import_paths({lib + "/RJ02.ZIP"});
    EXPECT_EQ(c.folders, std::vector<std::string>{lib + "/RJ02"});
    EXPECT_EQ(c.unpacked, 1u);
  }

  c = classify_import_paths({lib + "/missing", lib + "/bad.zip", lib + "/alias",
                             lib + "/other/cover.jpg", lib + "/RJ03"});
  EXPECT_EQ(c.errors, (std::vector<std::string>{"FOLDER_OFFLINE", "ZIP_UNREADABLE"}));
  EXPECT_EQ(c.folders, (std::vector<std::string>{lib + "/RJ03", lib + "/other"}));
}

TEST(ProtectedFolders, IsContainsOrInside) {
  const std::vector<std::string> set = {"/usr", "/home/me/.config"};
  EXPECT_TRUE(is_protected_system_folder("/usr/share/x", set));
  EXPECT_TRUE(is_protected_system_folder("/usr", set));
  EXPECT_TRUE(is_protected_system_folder("/", set));
  EXPECT_TRUE(is_protected_system_folder("/home/me", set));
  EXPECT_FALSE(is_protected_system_folder("/home/me/Voice", set));
  EXPECT_FALSE(is_protected_system_folder("/usrlocal", set));
  EXPECT_FALSE(is_protected_system_folder("/usr/share", {}));
}

TEST(ProtectedFolders, LinuxSetFromTheEnvironment) {
  TempDir dir;
  const std::string home = canonical(dir.path());
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  std::filesystem::create_directories(home + "/Voice/RJ01");
  EXPECT_TRUE(is_protected_system_folder("/usr/share/x"));
  EXPECT_TRUE(is_protected_system_folder("/etc"));
  EXPECT_TRUE(is_protected_system_folder("/"));
  EXPECT_TRUE(is_protected_system_folder(home));
  EXPECT_TRUE(is_protected_system_folder(home + "/.config/app"));
  EXPECT_TRUE(is_protected_system_folder(home + "/data/x"));
  EXPECT_TRUE(is_protected_system_folder(home + "/.cache"));
  EXPECT_FALSE(is_protected_system_folder(home + "/Voice/RJ01"));
  EXPECT_FALSE(is_protected_system_folder(home + "/.local"));
  EXPECT_FALSE(is_protected_system_folder(home + "/.local/other"));
  if (old_home) setenv("HOME", saved.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace corvale::scan
