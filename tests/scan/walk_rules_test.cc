#include "scan/walk_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "scan/ignore_file.h"
#include "scan/paths.h"
#include "scan_test_support.h"

namespace corvale::scan {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(ExcludePatterns, SearchTheFullPathText) {
  auto rules = compile_exclude_patterns({"/cache/", "(?i)sample"});
  ASSERT_TRUE(rules.ok());
  EXPECT_TRUE(is_path_excluded(*rules, "/lib/cache/a.mp3", false));
  EXPECT_TRUE(is_path_excluded(*rules, "/lib/cache/deep/b.mp3", false));
  EXPECT_TRUE(is_path_excluded(*rules, "/lib/RJ01/SAMPLE.mp3", false));
  EXPECT_FALSE(is_path_excluded(*rules, "/lib/cached/a.mp3", false));

  auto plain = compile_exclude_patterns({"sample"});
  EXPECT_FALSE(is_path_excluded(*plain, "/lib/RJ01/SAMPLE.mp3", false));
  // A name with bytes that are not UTF-8 is searched as text with U+FFFD.
  auto fffd =
      compile_exclude_patterns({"a\xEF\xBF\xBD"
                                "b"});
  EXPECT_TRUE(is_path_excluded(*fffd,
                               "/lib/a\xFF"
                               "b.mp3",
                               false));
  // A backslash in a Linux name is an ordinary character.
  auto backslash = compile_exclude_patterns({R"(\\cache\\)"});
  EXPECT_TRUE(is_path_excluded(*backslash, "/lib/x\\cache\\y.mp3", false));
  EXPECT_FALSE(is_path_excluded(*backslash, "/lib/cache/y.mp3", false));
}

TEST(ExcludePatterns, FirstBadPatternGivesTheErrorText) {
  auto r = compile_exclude_patterns({"ok", "(", "[also bad"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), R"(exclude_pattern_error {"error":"missing ): (","pattern":"("})");

  auto quoted = compile_exclude_patterns({"\"("});
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error(), R"(exclude_pattern_error {"error":"missing ): \"(","pattern":"\"("})");

  auto big = compile_exclude_patterns({R"(\pL{1000})"});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(),
            "exclude_pattern_error {\"error\":\"Compiled regex exceeds size limit of 1048576 "
            "bytes.\",\"pattern\":\"\\\\pL{1000}\"}");
}

TEST(Glob, Translation) {
  struct Case {
    const char* glob;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"**/*.wav", "a.wav", true},   {"**/*.wav", "x/y/a.wav", true},
      {"*.wav", "x/a.wav", false},   {"a/**/z", "a/z", true},
      {"a/**/z", "a/b/c/z", true},   {"a/**", "a/b/c", true},
      {"a/**", "a", false},          {"a**b", "aXXb", true},
      {"a**b", "a/b", false},        {"?.mp3", "\xE3\x83\x86.mp3", true},
      {"?.mp3", "/.mp3", false},     {"[!a].mp3", "/.mp3", false},
      {"[!a].mp3", "b.mp3", true},   {"[a-c].mp3", "b.mp3", true},
      {"[]x].mp3", "].mp3", true},   {"{a,b}.mp3", "b.mp3", true},
      {"{a,b}.mp3", "c.mp3", false}, {"\\*.mp3", "*.mp3", true},
      {"\\*.mp3", "x.mp3", false},   {"a.(mp3)", "a.(mp3)", true},
      {"**", "x/y", true},           {"{**/x,y}", "a/b/x", true},
  };
  for (const auto& c : cases) {
    const auto re = glob_to_regex(c.glob);
    ASSERT_TRUE(re) << c.glob;
    auto m = IgnoreMatcher::parse("/r", std::string("/") + c.glob);
    ASSERT_TRUE(m) << c.glob;
    EXPECT_EQ(m->matched(c.path, false) == IgnoreDecision::Ignore, c.match)
        << c.glob << " vs " << c.path << " as " << *re;
  }
  for (const char* bad : {"{a", "a}", "{a,{b}}", "[ab", "a\\", "[z-a]"})
    EXPECT_FALSE(glob_to_regex(bad)) << bad;
}

// Whether `path` (relative to `root`) is left out by the walk: the path or
// one of its folders below the root is excluded (an excluded folder is not
// entered).
bool walk_excludes(WalkRules& rules, const std::string& root, const std::string& rel, bool is_dir) {
  std::string current = root;
  load_ignore_files(rules, root, root);
  const auto parts = path_components(rel);
  for (size_t k = 0; k < parts.size(); ++k) {
    current = path_join(current, parts[k]);
    const bool dir = k + 1 < parts.size() || is_dir;
    if (dir) load_ignore_files(rules, root, current);
    if (is_path_excluded(rules, current, dir)) return true;
  }
  return false;
}

bool git_ignores(const std::string& root, const std::string& rel) {
  const std::string cmd =
      "cd '" + root + "' && git check-ignore -q --no-index '" + rel + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

TEST(IgnoreFiles, AgreeWithGitCheckIgnore) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git not installed";
  TempDir dir;
  const std::string root = dir.path();
  ASSERT_EQ(std::system(("git init -q '" + root + "'").c_str()), 0);
  struct IgnoreFile {
    const char* folder;
    const char* name;
    const char* content;
  };
  const IgnoreFile files[] = {
      {"", ".qyignore",
       "\xEF\xBB\xBF*.wav\r\nbonus/\n*.MP3\n# comment\n\n/top.flac\ndocs/*.png\n**/tmp\n"
       "a/**/z.ogg\n[ab].jpg\n\\#hash.flac\ntrailing.flac   \n"},
      {"sub", ".zuvarozider", "!keep.wav\n"},
      {"sub2", ".qyignore", "*.flac\n"},
      {"sub2", ".zuvarozider", "!*.flac\n"},
  };
  for (const auto& f : files) {
    const std::string folder = f.folder[0] ? root + "/" + f.folder : root;
    write_file(folder + "/" + f.name, f.content);
  }
  // git reads one .gitignore per folder: the two files in the order that
  // gives .zuvarozider the last word.
  write_file(root + "/.gitignore", files[0].content);
  write_file(root + "/sub/.gitignore", files[1].content);
  write_file(root + "/sub2/.gitignore", std::string(files[2].content) + files[3].content);

  const char* paths[] = {
      "a.wav",
      "a.mp3",
      "a.MP3",
      "bonus/x.mp3",
      "deep/bonus/y.mp3",
      "other/bonus",
      "sub/keep.wav",
      "sub/other.wav",
      "sub/inner/keep.wav",
      "keep.wav",
      "top.flac",
      "x/top.flac",
      "docs/a.png",
      "x/docs/a.png",
      "docs/x/a.png",
      "m/tmp/q.mp3",
      "a/z.ogg",
      "a/b/c/z.ogg",
      "b.jpg",
      "c.jpg",
      "#hash.flac",
      "trailing.flac",
      "sub2/x.flac",
      "plain.mp3",
  };
  for (const char* rel : paths) write_file(root + "/" + rel, "x");

  WalkRules rules;
  for (const char* rel : paths) {
    EXPECT_EQ(walk_excludes(rules, root, rel, false), git_ignores(root, rel)) << rel;
  }
  EXPECT_TRUE(walk_excludes(rules, root, "bonus", true));
  EXPECT_FALSE(walk_excludes(rules, root, "other/bonus", false));
}

TEST(IgnoreFiles, InvalidFilesAddNothing) {
  TempDir dir;
  const std::string root = dir.path();
  write_file(root + "/braces/.qyignore", "*.jpg\n{a\n");
  write_file(root + "/latin1/.qyignore", "*.jpg\n\xE9.png\n");
  write_file(root + "/dirname/.qyignore/x", "");
  write_file(root + "/empty/.qyignore", "# nothing\n\n");
  for (const char* folder : {"braces", "latin1", "dirname", "empty"}) {
    WalkRules rules;
    load_ignore_files(rules, root, root + "/" + folder);
    EXPECT_FALSE(is_path_excluded(rules, root + "/" + folder + "/x.jpg", false)) << folder;
  }
  WalkRules rules;
  load_ignore_files(rules, root, root + "/empty");
  EXPECT_EQ(rules.ignore_matchers.size(), 1u);  // a valid file without patterns still counts
  EXPECT_TRUE(rules.ignore_matchers[0].empty());
}

TEST(IgnoreFiles, LoadedOncePerFolderAndFifoIsSkipped) {
  TempDir dir;
  const std::string root = dir.path();
  write_file(root + "/.qyignore", "*.wav\n");
  write_file(root + "/a/.zuvarozider", "*.flac\n");
  ASSERT_EQ(mkfifo((root + "/a/b/.qyignore").c_str(), 0600), -1);  // folder missing yet
  std::filesystem::create_directories(root + "/a/b");
  ASSERT_EQ(mkfifo((root + "/a/b/.qyignore").c_str(), 0600), 0);
  WalkRules rules;
  load_ignore_files(rules, root, root + "/a/b");
  load_ignore_files(rules, root, root + "/a/b");
  load_ignore_files(rules, root, root + "/a");
  ASSERT_EQ(rules.ignore_matchers.size(), 2u);
  EXPECT_EQ(rules.ignore_matchers[0].folder(), root);
  EXPECT_EQ(rules.ignore_matchers[1].folder(), root + "/a");
  EXPECT_TRUE(is_path_excluded(rules, root + "/a/b/x.flac", false));
  EXPECT_TRUE(is_path_excluded(rules, root + "/a/b/x.wav", false));
  // A matcher applies only inside its folder.
  EXPECT_FALSE(is_path_excluded(rules, root + "/c/x.flac", false));
  // Exclusion patterns beat a re-include.
  auto patterns = compile_exclude_patterns({"keep"});
  patterns->ignore_matchers.push_back(*IgnoreMatcher::parse(root, "!keep.wav\n"));
  EXPECT_TRUE(is_path_excluded(*patterns, root + "/keep.wav", false));
}

}  // namespace
}  // namespace corvale::scan
