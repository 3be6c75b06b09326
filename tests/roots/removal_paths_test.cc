// The path tests of the work removal plan: plain relative paths, the
// folder prefix blob and the product code in a folder name.
#include "roots/removal_paths.h"

#include <gtest/gtest.h>

#include "scan/path_blob.h"

namespace corvale::commands {
namespace {

using namespace ::corvale::roots;

TEST(RemovalPaths, PlainRelativePaths) {
  struct Case {
    std::string_view path;
    bool plain;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a", true},
           {"RJ01234567 Title/mp3/01.mp3", true},
           {"..\\x.mp3", true},  // a backslash is part of the name
           {"C:x.mp3", true},    // so is a colon: no drive letters on Linux
           {"", false},
           {"/x.mp3", false},
           {"../x.mp3", false},
           {"a/../b", false},
           {"./a", false},
           {"a/.", false},
           {"a//b", false},
           {"a/", false},
           {std::string_view("a\0b", 3), false},
       }) {
    EXPECT_EQ(is_plain_relative_path(c.path), c.plain) << c.path;
  }
}

TEST(RemovalPaths, FolderPrefixEndsWithTheSharedSeparator) {
  const std::string prefix = folder_prefix_blob("Work");
  EXPECT_EQ(prefix, scan::encode_path_blob("Work") + std::string(scan::kPathSeparatorBlob));
  EXPECT_EQ(prefix.substr(prefix.size() - 2), std::string("/\0", 2));
  // A file inside starts with it; a sibling folder sharing the name's start
  // does not.
  EXPECT_EQ(scan::encode_path_blob("Work/01.mp3").rfind(prefix, 0), 0u);
  EXPECT_NE(scan::encode_path_blob("Work2/01.mp3").rfind(prefix, 0), 0u);
}

TEST(RemovalPaths, NameContainsFolded) {
  struct Case {
    std::string_view folder;
    std::string_view code;
    bool holds;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"rj123456 title", "RJ123456", true},
           {"lib/[circle] RJ123456", "rj123456", true},
           {"RJ123456", "RJ123456", true},
           {"RJ1234567", "RJ123456", false},           // the code continues
           {"RJ1234567 RJ123456x", "RJ123456", true},  // a later match counts
           {"RJ123456/mp3", "RJ123456", false},        // only the last name counts
           {"RJ123456\\sub", "RJ123456", true},        // one name with a backslash
           {"", "RJ123456", false},
           {"RJ123456", "", false},
           {"ｒｊ123456", "RJ123456", false},  // no width folding
           {"straße rj01", "RJ01", true},      // upper-casing grows the text
           {std::string_view("\xff rj0001", 8), "RJ0001", true},
       }) {
    EXPECT_EQ(name_contains_folded(c.folder, c.code), c.holds) << c.folder << " " << c.code;
  }
}

}  // namespace
}  // namespace corvale::commands
