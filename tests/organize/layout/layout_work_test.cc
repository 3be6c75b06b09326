/*
 * Checks that path_compare_key gives two spellings of one place the same string, that this string
 * has an exact form, and that key_lies_inside compares two such keys by whole components. The
 * tables hold only strings, so no files are set up.
 */
#include "organize/layout/layout_work.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvale::organize::layout {
namespace {

TEST(PathCompareKey, KeysOfSamePlacesAreEqualAndOthersDiffer) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"Circle A/RJ01234567 Title", "circle a/rj01234567 title/", true},
      {"a/b", "a//b", true},
      {"a/./b", "a/b", true},
      {"a/b/.", "a/b", true},
      {"./a", "./a/", true},
      {"./a", "a", false},  // a leading "." stays
      {"a/../b", "b", false},
      {"a/../b", "A/../B", true},
      {"/Root/a", "/root//A/", true},
      {"/a", "a", false},
      {"a\\b", "a/b", false},  // a backslash is a name character
      {"ÀÉ", "àé", true},
      {"STRASSE", "strasse", true},
      {"ΟΔΟΣ", "οδος", true},   // final sigma
      {"ΟΔΟΣ", "οδοσ", false},
      {"A\xFF", "a\xFE", true},  // bytes that are not UTF-8 become U+FFFD
  };
  // Only equality of the two keys counts here. The row "a/../b" against "b" thus states that ".."
  // is not resolved, since a link on the way could make the two differ.
  for (const auto& c : cases) {
    EXPECT_EQ(path_compare_key(c.a) == path_compare_key(c.b), c.same)
        << c.a << " | " << c.b << " -> " << path_compare_key(c.a) << " | " << path_compare_key(c.b);
  }
}

TEST(PathCompareKey, WritesTheNormalisedComponents) {
  struct Case {
    std::string path, key;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {".", "."},
      {"/", "/"},
      {"/./A//B/", "/a/b"},
      {"./A/./b/..", "./a/b/.."},
      {"A\\B", "a\\b"},
      {"ΟΔΟΣ/ΣΑ", "οδος/σα"},
      {"x\xC3", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_compare_key(c.path), c.key) << c.path;
}

TEST(PathCompareKey, InsideComparesWholeComponents) {
  struct Case {
    std::string path, folder;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"A/B", "a", true},
      {"AB", "a", false},
      {"a/b", "a/b", true},
      {"a", "a/b", false},
      {"a/bc/d", "a/b", false},
      {"/a/b", "/", true},
      {"a/b", "/", false},
      {"a\\b", "a", false},
      {"a/./b/", "A/B", true},
  };
  // Both sides become keys first, so case and "." parts no longer matter. "AB" gives "ab", which
  // starts with "a" but has no component boundary after it, hence false. A path counts as inside
  // itself.
  for (const auto& c : cases) {
    EXPECT_EQ(key_lies_inside(path_compare_key(c.path), path_compare_key(c.folder)), c.inside)
        << c.path << " in " << c.folder;
  }
}

}  // namespace
}  // namespace corvale::organize::layout
