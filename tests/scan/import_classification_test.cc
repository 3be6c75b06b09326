/*
 * Picked paths are turned into folders to import, with counts of skipped and unpacked entries,
 * error codes and a notice about shortened names; a second group of tests decides which folders
 * are protected. Classification runs on real files and archives in a temporary directory. The
 * protection tests either pass an explicit set or change HOME and the XDG variables. Those belong
 * to the whole process, so what a test leaves in them is seen by the tests that run after it.
 */
#include "scan/import_classification.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "scan/zip_unpack.h"
#include "scan_test_support.h"
#include "support/zip_builder.h"

namespace corvale::scan {
namespace {

using testing::TempDir;
using testing::write_file;

// Results are compared as strings, so links in the temporary directory's own path are resolved
// first. The path must exist, or canonical throws.
std::string canonical(const std::string& p) { return std::filesystem::canonical(p).string(); }

// A ZIP holding one small MP3 entry.
void make_zip(const std::string& path) { corvale::testing::make_zip(path, {{"a.mp3", "x"}}); }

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

  // Two files from one folder give that folder once.
  auto c = classify_import_paths({lib + "/RJ01/01.mp3", lib + "/RJ01/02.mp3"});
  EXPECT_EQ(c.folders, std::vector<std::string>{lib + "/RJ01"});

  // Three spellings come down to one result: RJ01 lies inside the library folder and is dropped in
  // its favour, and the trailing slash goes too.
  c = classify_import_paths({lib + "/RJ01", lib + "/", lib + "/RJ01/../RJ01"});
  EXPECT_EQ(c.folders, std::vector<std::string>{lib});

  // Files of no use to an import are counted as skipped and are not errors.
  c = classify_import_paths({lib + "/notes.txt", lib + "/pack.7z"});
  EXPECT_TRUE(c.folders.empty());
  EXPECT_EQ(c.skipped, 2u);

  // The second round finds the archive already unpacked; it must give the same folder and still
  // count as unpacked.
  for (int round = 0; round < 2; ++round) {
    c = classify_import_paths({lib + "/RJ02.ZIP"});
    EXPECT_EQ(c.folders, std::vector<std::string>{lib + "/RJ02"});
    EXPECT_EQ(c.unpacked, 1u);
  }

  // One bad path does not stop the rest. RJ03 is listed once though it is named directly and
  // through its alias, and an image on its own is enough to bring in its folder.
  c = classify_import_paths({lib + "/missing", lib + "/bad.zip", lib + "/alias",
                             lib + "/other/cover.jpg", lib + "/RJ03"});
  EXPECT_EQ(c.errors, (std::vector<std::string>{"FOLDER_OFFLINE", "ZIP_UNREADABLE"}));
  EXPECT_EQ(c.folders, (std::vector<std::string>{lib + "/RJ03", lib + "/other"}));
}

// An archive unpacked with shortened names gives the notice naming them;
// found unpacked later, none.
TEST(ClassifyImportPaths, ShortenedNamesOfAnUnpackedArchiveGiveANotice) {
  TempDir dir;
  const std::string lib = canonical(dir.path());
  // 304 bytes with the extension, over the 255 that common Linux file systems allow for a name, so
  // this entry cannot be unpacked under its own name while b.mp3 can.
  const std::string long_name = std::string(300, 'n') + ".mp3";
  corvale::testing::make_zip(lib + "/RJ04.zip", {{long_name, "x"}, {"b.mp3", "y"}});
  auto c = classify_import_paths({lib + "/RJ04.zip"});
  EXPECT_EQ(c.folders, std::vector<std::string>{lib + "/RJ04"});
  EXPECT_EQ(c.shortened_notice, zip_entry_shortened_notice(lib + "/RJ04.zip", long_name, 1));
  c = classify_import_paths({lib + "/RJ04.zip"});
  EXPECT_EQ(c.shortened_notice, std::nullopt);
}

TEST(ProtectedFolders, IsContainsOrInside) {
  // "/" and /home/me are protected because they hold a listed folder, /usr/share/x because it lies
  // inside one. /usrlocal only shares letters with /usr, and /home/me/Voice merely sits beside
  // .config.
  const ProtectedFolders set = {{"/usr"}, {}, {"/home/me/.config"}};
  EXPECT_TRUE(is_protected_system_folder("/usr/share/x", set));
  EXPECT_TRUE(is_protected_system_folder("/usr", set));
  EXPECT_TRUE(is_protected_system_folder("/", set));
  EXPECT_TRUE(is_protected_system_folder("/home/me", set));
  EXPECT_FALSE(is_protected_system_folder("/home/me/Voice", set));
  EXPECT_FALSE(is_protected_system_folder("/usrlocal", set));
  EXPECT_FALSE(is_protected_system_folder("/usr/share", ProtectedFolders{}));
}

// Restores HOME and the XDG homes at the end of a test that changes them.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // The value is copied, since a later setenv or unsetenv may invalidate the pointer from
      // getenv. An unset variable is kept apart from one set to an empty string.
      saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  // Runs on each way out of the test, including the early return of a failed ASSERT.
  ~SavedEnvironment() {
    for (size_t k = 0; k < std::size(kNames); ++k) {
      if (saved_[k]) {
        setenv(kNames[k], saved_[k]->c_str(), 1);
      } else {
        unsetenv(kNames[k]);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                           "XDG_CACHE_HOME"};
  // One entry for each name in kNames, at the same index; nullopt means the variable was unset and
  // has to be unset again.
  std::vector<std::optional<std::string>> saved_;
};

TEST(ProtectedFolders, DrivesAndHomesUnderRunAndVarAreOpen) {
  // Must come before the calls below, or it would save the changed values.
  SavedEnvironment saved;
  // With the three XDG variables unset, the default places under HOME apply: .config, .local/share
  // and .cache.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  struct Case {
    const char* home;
    const char* folder;
    bool is_protected;
  };
  // Each row gives HOME, the folder asked about and the expected answer. /run/media is open while
  // /run, which holds it, is not, and /run/mediax shows that whole components are compared. A home
  // is protected itself because it holds protected folders, but a folder such as Voice inside it
  // is open.
  const Case cases[] = {
      {"/home/me", "/run/media/me/disk", false},
      {"/home/me", "/run/media/me/disk/Voice", false},
      {"/home/me", "/run/media", false},
      {"/home/me", "/run/user/1000/x", true},
      {"/home/me", "/run", true},
      {"/home/me", "/run/mediax/me", true},
      {"/home/me", "/var/home/me/x", false},
      {"/home/me", "/var/lib/x", true},
      {"/home/me", "/var", true},
      {"/home/me", "/mnt/x", false},
      {"/home/me", "/media/x", false},
      {"/home/me", "/media/me/disk", false},
      {"/home/me", "/home/me/Voice", false},
      {"/home/me", "/home/me", true},
      {"/home/me", "/home/me/.config/x", true},
      {"/home/me", "/home/me/.local/share", true},
      {"/home/me", "/home/me/.cache/x", true},
      {"/home/me", "/", true},
      {"/home/me", "/usr/share/x", true},
      // An image-based system: the home lives under /var.
      {"/var/home/me", "/var/home/me/Voice", false},
      {"/var/home/me", "/var/home/me", true},
      {"/var/home/me", "/var/home", true},
      {"/var/home/me", "/var/home/me/.cache/x", true},
      {"/var/home/me", "/var/lib/x", true},
      // A home somewhere under /var: its own files are the user's.
      {"/var/users/me", "/var/users/me/Voice", false},
      {"/var/users/me", "/var/users/me/.local/share/x", true},
      {"/var/users/me", "/var/users/other", true},
      // A home that holds system folders opens nothing.
      {"/", "/usr/x", true},
      {"/", "/var/lib/x", true},
      {"/", "/srv/x", false},
  };
  for (const Case& c : cases) {
    // HOME changes from row to row within one process, so the protected set has to be worked out
    // from the environment on each call and cannot be kept from the first.
    setenv("HOME", c.home, 1);
    EXPECT_EQ(is_protected_system_folder(c.folder), c.is_protected)
        << c.folder << " with HOME " << c.home;
  }
}

TEST(ProtectedFolders, LinuxSetFromTheEnvironment) {
  TempDir dir;
  const std::string home = canonical(dir.path());
  const char* old_home = std::getenv("HOME");
  // Copied before setenv replaces the value; from here on old_home only tells whether HOME was
  // set.
  const std::string saved = old_home ? old_home : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  // An absolute value takes the place of .local/share, which is why .local and .local/other are
  // open further down.
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  // A relative value does not count, so the default .cache under HOME stays protected.
  setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  // Of the paths asked about under this home, only Voice/RJ01 is created; the answers for the
  // others must not depend on the folders existing.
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
