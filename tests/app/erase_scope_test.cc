#include "app/erase_scope.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace corvale::app {
namespace {

using testing::TempDir;
using testing::XdgHomes;
using Paths = std::vector<std::string>;

constexpr const char* kId = "com.quillory.organizer";

TEST(AppIdentifier, Rule) {
  for (std::string_view ok :
       {"com.quillory.organizer", "com.quillory.organizer.dev", "com.quillory.organizer.a-1B"})
    EXPECT_TRUE(is_app_identifier(ok)) << ok;
  for (std::string_view bad :
       {"", "com.quillory.organizer.", "com.quillory.organizer.a_b",
        "com.quillory.organizer.\u00e9", "com.quillory.organizer.a.b", "com.quillory.organizerx",
        "com.quillory.organize", "Com.quillory.organizer", "com.quillory.organizer/x",
        "com.quillory.organizer.../x"})
    EXPECT_FALSE(is_app_identifier(bad)) << bad;
}

TEST(EraseScope, RootsAndPlannedFoldersFollowXdg) {
  TempDir tmp;
  XdgHomes xdg(tmp);
  auto scope = erase_scope_roots(kId);
  ASSERT_TRUE(scope.has_value());
  EXPECT_EQ(scope->identifier, kId);
  EXPECT_EQ(scope->roots, (Paths{xdg.data, xdg.cache, xdg.config}));

  auto planned = erase_data_paths(kId);
  ASSERT_TRUE(planned.ok());
  std::string data = xdg.data + "/" + kId;
  EXPECT_EQ(*planned,
            (Paths{data, data, xdg.cache + "/" + kId, xdg.config + "/" + kId, data + "/logs"}));
  // The plan: each folder once, the logs inside the data folder left to it.
  auto accepted = check_erase_paths(*scope, *planned);
  ASSERT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_EQ(*accepted, (Paths{data, xdg.cache + "/" + kId, xdg.config + "/" + kId}));

  EXPECT_FALSE(erase_scope_roots("com.quillory.organizer.").has_value());
}

TEST(EraseScope, SharedBaseFoldersAreListedOnce) {
  TempDir tmp;
  testing::ScopedEnv data("XDG_DATA_HOME", tmp.path());
  testing::ScopedEnv cache("XDG_CACHE_HOME", tmp.path() + "//");
  testing::ScopedEnv config("XDG_CONFIG_HOME", tmp / "config");
  auto scope = erase_scope_roots(kId);
  ASSERT_TRUE(scope.has_value());
  EXPECT_EQ(scope->roots, (Paths{tmp.path(), tmp / "config"}));
  auto accepted = check_erase_paths(*scope, *erase_data_paths(kId));
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(*accepted, (Paths{tmp / kId, tmp / "config" + "/" + kId}));
}

TEST(EraseScope, UnsetOrRelativeXdgFallsBackToHome) {
  TempDir tmp;
  testing::ScopedEnv home("HOME", tmp.path());
  testing::ScopedEnv data("XDG_DATA_HOME", "relative/data");
  testing::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  testing::ScopedEnv config("XDG_CONFIG_HOME", "");
  auto base = xdg_base_folders();
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(base->data, tmp / ".local/share");
  EXPECT_EQ(base->cache, tmp / ".cache");
  EXPECT_EQ(base->config, tmp / ".config");
}

TEST(EraseScope, ErasablePathRule) {
  EraseScope scope{kId, {"/home/u/.local/share", "/home/u/.cache", "/"}};
  struct Case {
    std::string path;
    bool erasable;
  };
  const Case cases[] = {
      {"/home/u/.local/share/com.quillory.organizer", true},
      {"/home/u//.local/share/com.quillory.organizer/", true},
      {"/home/u/.cache/com.quillory.organizer.plist", true},
      {"/home/u/.cache/com.quillory.organizer.savedState", true},
      {"/home/u/.cache/com.quillory.organizer.binarycookies", true},
      {"/com.quillory.organizer", true},
      {"/home/u/.cache/com.quillory.organizer.PLIST", false},
      {"/home/u/.cache/com.quillory.organizer.dev", false},
      {"/home/u/.cache/Com.quillory.organizer", false},
      {"/home/u/.local/share", false},
      {"/home/u/.local/share/com.quillory.organizer/logs", false},
      {"/home/u/.local/share/x/com.quillory.organizer", false},
      {"/home/u/.local/share/../share/com.quillory.organizer", false},
      {"/home/u/.local/share/./com.quillory.organizer", false},
      {"home/u/.local/share/com.quillory.organizer", false},
      {"/home/u/.config/com.quillory.organizer", false},
      {"/home/u/.local/share/com.quillory.organizer\xff", false},
      {"", false},
      {"/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_erasable_path(scope, c.path), c.erasable) << c.path;

  for (std::string bad_id :
       {"", "comquillory", ".com.quillory", "com.quillory/x", "com.quillory\\x"}) {
    EraseScope s{bad_id, {"/r"}};
    EXPECT_FALSE(is_erasable_path(s, "/r/" + bad_id)) << bad_id;
  }
}

TEST(EraseScope, CheckStopsAtTheFirstOffendingFolder) {
  EraseScope scope{kId, {"/r", "/l"}};
  auto r = check_erase_paths(
      scope, {"/r/com.quillory.organizer", "/l/x/com.quillory.organizer", "/l/etc"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "/l/x/com.quillory.organizer");
  // Inside another planned folder: skipped, so never offending.
  auto inside =
      check_erase_paths(scope, {"/r/com.quillory.organizer/deep/x", "/r/com.quillory.organizer"});
  ASSERT_TRUE(inside.ok());
  EXPECT_EQ(*inside, Paths{"/r/com.quillory.organizer"});
  // The same folder spelled twice is taken once.
  auto twice =
      check_erase_paths(scope, {"/r/com.quillory.organizer", "/r//com.quillory.organizer/"});
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(*twice, Paths{"/r/com.quillory.organizer"});
}

TEST(PathComponents, WholeComponentsOnly) {
  EXPECT_TRUE(is_proper_ancestor("/a/b", "/a/b/c"));
  EXPECT_FALSE(is_proper_ancestor("/a/b", "/a/bc"));
  EXPECT_FALSE(is_proper_ancestor("/a/b", "/a//b/"));
  EXPECT_TRUE(same_path("/a//b/", "/a/b"));
  EXPECT_FALSE(same_path("a/b", "/a/b"));
}

}  // namespace
}  // namespace corvale::app
