/*
 * Checks which paths a walk leaves out. A WalkRules value holds two kinds of rule: regular
 * expressions searched in the full path, and matchers read from the .qyignore and .zuvarozider
 * files of folders. load_ignore_files has to run for a folder before is_path_excluded can apply
 * the ignore files of that folder and those above it. Where git is installed, its own check-ignore
 * is the reference for what an ignore file means. The last tests hold the loader to its size and
 * pattern limits and to a peak of memory.
 */
#include "scan/walk_rules.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // The slashes are part of the first pattern, so it finds /lib/cache/a.mp3 but not
  // /lib/cached/a.mp3. Case counts unless the pattern itself turns it off, as (?i) does.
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
  // Compiling stops at the first pattern that fails: "(" is reported and "[also bad" is not
  // mentioned.
  auto r = compile_exclude_patterns({"ok", "(", "[also bad"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), R"(exclude_pattern_error {"error":"missing ): (","pattern":"("})");

  // The quote is escaped in both JSON fields, as the error text repeats the pattern.
  auto quoted = compile_exclude_patterns({"\"("});
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error(), R"(exclude_pattern_error {"error":"missing ): \"(","pattern":"\"("})");

  // The syntax is valid; the pattern is refused for its compiled size, a large Unicode class
  // repeated 1000 times. The JSON text doubles its backslash.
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
      {"**/*.wav", "a.wav", true},
      {"**/*.wav", "x/y/a.wav", true},
      {"*.wav", "x/a.wav", false},
      {"a/**/z", "a/z", true},
      {"a/**/z", "a/b/c/z", true},
      {"a/**", "a/b/c", true},
      {"a/**", "a", false},
      {"a**b", "aXXb", true},
      {"a**b", "a/b", false},
      {"?.mp3", "\xE3\x83\x86.mp3", true},
      {"?.mp3", "/.mp3", false},
      {"[!a].mp3", "/.mp3", false},
      {"[!a].mp3", "b.mp3", true},
      {"[a-c].mp3", "b.mp3", true},
      {"[]x].mp3", "].mp3", true},
      {"{a,b}.mp3", "b.mp3", true},
      {"{a,b}.mp3", "c.mp3", false},
      {"\\*.mp3", "*.mp3", true},
      {"\\*.mp3", "x.mp3", false},
      {"a.(mp3)", "a.(mp3)", true},
      {"**", "x/y", true},
      {"{**/x,y}", "a/b/x", true},
      // Bracket expressions as git reads them.
      {"[\\]]x", "]x", true},
      {"[\\]]x", "\\]x", false},
      {"[[:digit:]]", "7", true},
      {"[[:digit:]]", "d", false},
      {"[[:digit:]]", "d]", false},
      {"[^[:alpha:]]", "_", true},
      {"[^[:alpha:]]", "q", false},
      {"[[:alpha]x", "ax", true},
      {"[[:alpha]x", "[x", true},
      {"[[:alpha]x", "]x", false},
      {"[a-c-e]", "-", true},
      {"[a-c-e]", "d", false},
      {"[\\a-c]", "b", true},
      {"a[/]b", "a/b", false},
      {"a[!x]b", "a/b", false},
      {"a[.-0]b", "a/b", false},
      {"[]-a]", "_", true},
  };
  for (const auto& c : cases) {
    const auto re = glob_to_regex(c.glob);
    ASSERT_TRUE(re) << c.glob;
    // The leading slash ties the glob to the matcher's folder. Without it, *.wav would match at
    // any depth, and the x/a.wav case would come out differently.
    auto m = IgnoreMatcher::parse("/r", std::string("/") + c.glob);
    ASSERT_TRUE(m) << c.glob;
    EXPECT_EQ(m->matched(c.path, false) == IgnoreDecision::Ignore, c.match)
        << c.glob << " vs " << c.path << " as " << *re;
  }
  // A glob that cannot be read gives no regex at all. In "[[:digit:]" the class is closed but the
  // bracket around it is not; "{a,{b}}" fails because braces do not nest.
  for (const char* bad :
       {"{a", "a}", "{a,{b}}", "[ab", "a\\", "[z-a]", "[[:nope:]]", "[[:digit:]", "[a\\"})
    EXPECT_FALSE(glob_to_regex(bad)) << bad;
}

// Whether `path` (relative to `root`) is left out by the walk: the path or
// one of its folders below the root is excluded (an excluded folder is not
// entered).
bool walk_excludes(WalkRules& rules, const std::string& root, const std::string& rel, bool is_dir) {
  std::string current = root;
  load_ignore_files(rules, root, root);
  const auto parts = path_components(rel);
  // For a/b/c.mp3 this asks about a, then a/b, then the file, loading the ignore files of each
  // folder on the way down.
  for (size_t k = 0; k < parts.size(); ++k) {
    current = path_join(current, parts[k]);
    // Every part but the last must be a folder; is_dir speaks for the last one. Patterns that end
    // in a slash depend on this.
    const bool dir = k + 1 < parts.size() || is_dir;
    if (dir) load_ignore_files(rules, root, current);
    // The first excluded folder settles it: nothing below it can be brought back by a later
    // re-include.
    if (is_path_excluded(rules, current, dir)) return true;
  }
  return false;
}

bool git_ignores(const std::string& root, const std::string& rel) {
  // The single quotes pass names such as "#hash.flac", "\e.txt" and " s.txt" to git unchanged, so
  // a test path must not contain a single quote itself. --no-index asks about the patterns alone,
  // whether or not git tracks the file.
  const std::string cmd =
      "cd '" + root + "' && git check-ignore -q --no-index '" + rel + "' 2>/dev/null";
  // Status 0 means ignored; any other status reads as not ignored.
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
  // The root file mixes a byte order mark, a CR LF line end, a comment, an escaped # and trailing
  // spaces with its patterns. sub and sub2 re-include what an earlier file ignores, and br holds
  // the bracket expressions.
  const IgnoreFile files[] = {
      {"", ".qyignore",
       "\xEF\xBB\xBF*.wav\r\nbonus/\n*.MP3\n# comment\n\n/top.flac\ndocs/*.png\n**/tmp\n"
       "a/**/z.ogg\n[ab].jpg\n\\#hash.flac\ntrailing.flac   \n"},
      {"sub", ".zuvarozider", "!keep.wav\n"},
      {"sub2", ".qyignore", "*.flac\n"},
      {"sub2", ".zuvarozider", "!*.flac\n"},
      {"br", ".qyignore",
       "[\\]]x\n[[:digit:]]d.txt\n[[:upper:][:punct:]]u.txt\n[a-c-e]r.txt\n[\\a-c]e.txt\n"
       "[[:alpha]q.txt\n[]-a]m.txt\nx[/]y\n[!-0]n.txt\n[^[:space:][:digit:]]s.txt\n"},
  };
  for (const auto& f : files) {
    const std::string folder = f.folder[0] ? root + "/" + f.folder : root;
    write_file(folder + "/" + f.name, f.content);
  }
  // git reads one .gitignore per folder: the two files in the order that
  // gives .zuvarozider the last word.
  write_file(root + "/.gitignore", files[0].content);
  write_file(root + "/sub/.gitignore", files[1].content);
  // Joined, the lines read *.flac and then !*.flac. The last match wins, so sub2/x.flac is kept.
  write_file(root + "/sub2/.gitignore", std::string(files[2].content) + files[3].content);
  write_file(root + "/br/.gitignore", files[4].content);

  // Many paths come in pairs that differ in one respect: docs/a.png is ignored but x/docs/a.png is
  // not, since a slash inside a pattern ties it to its folder; *.MP3 takes a.MP3 and leaves a.mp3.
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
      "br/]x",
      "br/\\]x",
      "br/5d.txt",
      "br/ad.txt",
      "br/Au.txt",
      "br/!u.txt",
      "br/au.txt",
      "br/br.txt",
      "br/-r.txt",
      "br/dr.txt",
      "br/er.txt",
      "br/ae.txt",
      "br/ce.txt",
      "br/\\e.txt",
      "br/aq.txt",
      "br/:q.txt",
      "br/[q.txt",
      "br/zq.txt",
      "br/_m.txt",
      "br/bm.txt",
      "br/x/y",
      "br/an.txt",
      "br/0n.txt",
      "br/-n.txt",
      "br/as.txt",
      "br/1s.txt",
      "br/ s.txt",
  };
  for (const char* rel : paths) write_file(root + "/" + rel, "x");

  // One set of rules serves all paths, so matchers of folders visited earlier stay loaded. The
  // !keep.wav of sub must therefore not bring back the keep.wav in the root, which is asked about
  // later.
  WalkRules rules;
  for (const char* rel : paths) {
    EXPECT_EQ(walk_excludes(rules, root, rel, false), git_ignores(root, rel)) << rel;
  }
  // The pattern bonus/ matches folders only, so a plain file of that name is kept.
  EXPECT_TRUE(walk_excludes(rules, root, "bonus", true));
  EXPECT_FALSE(walk_excludes(rules, root, "other/bonus", false));
}

TEST(IgnoreFiles, InvalidFilesAddNothing) {
  TempDir dir;
  const std::string root = dir.path();
  // *.jpg is valid by itself, but one bad line voids the whole file, so x.jpg is not excluded
  // below.
  write_file(root + "/braces/.qyignore", "*.jpg\n{a\n");
  write_file(root + "/latin1/.qyignore", "*.jpg\n\xE9.png\n");
  // Creates .qyignore as a folder, which cannot be read as an ignore file.
  write_file(root + "/dirname/.qyignore/x", "");
  write_file(root + "/empty/.qyignore", "# nothing\n\n");
  write_file(root + "/posix/.qyignore", "*.jpg\n[[:nope:]]\n");
  for (const char* folder : {"braces", "latin1", "dirname", "empty", "posix"}) {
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
  // Opening a FIFO for reading normally blocks until a writer comes, so a loader that treated it
  // as a plain file would hang here.
  ASSERT_EQ(mkfifo((root + "/a/b/.qyignore").c_str(), 0600), 0);
  WalkRules rules;
  // One call for the deepest folder also loads the files of the folders above it, up to the root.
  load_ignore_files(rules, root, root + "/a/b");
  load_ignore_files(rules, root, root + "/a/b");
  load_ignore_files(rules, root, root + "/a");
  // Two matchers after three calls: folders already visited add nothing, nor does the FIFO. They
  // stand from the root downwards, which gives the deeper file the last word.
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

TEST(IgnoreFiles, FilesPastTheLimitsAreLeftOutAndNamed) {
  TempDir dir;
  const std::string root = dir.path();
  // Exactly at the limits: 1 MiB of text, 10,000 patterns.
  std::string at_size = "*.wav\n#";
  // The padding extends a comment line, so it adds bytes but no pattern; the newline after it
  // brings the text to exactly the limit.
  at_size.resize(kMaxIgnoreFileBytes - 1, 'x');
  at_size += '\n';
  write_file(root + "/size/.qyignore", at_size);
  std::string at_count;
  // Starts at 1 and so writes one filler fewer than the limit. *.wav is the last pattern allowed,
  // and its match below shows that it was still read.
  for (size_t k = 1; k < kMaxIgnorePatterns; ++k) at_count += "n" + std::to_string(k) + "\n";
  at_count += "*.wav\n";
  write_file(root + "/count/.qyignore", at_count);
  for (const char* folder : {"size", "count"}) {
    WalkRules rules;
    EXPECT_EQ(load_ignore_files(rules, root, root + "/" + folder), std::nullopt) << folder;
    EXPECT_TRUE(is_path_excluded(rules, root + "/" + folder + "/a.wav", false)) << folder;
  }

  // One byte or one pattern more: the file is void and named, once.
  write_file(root + "/size/.qyignore", at_size + "y");
  // The .qyignore beside it stays at the limit and valid; only this second file goes over, by one
  // pattern.
  write_file(root + "/count/.zuvarozider", at_count + "*.flac\n");
  for (const char* folder : {"size", "count"}) {
    const std::string file =
        root + "/" + folder + (folder[0] == 's' ? "/.qyignore" : "/.zuvarozider");
    WalkRules rules;
    // The limit is broken in a folder above the one asked for, and the result names that file. The
    // second call, for a sibling folder, returns nothing because the file is already recorded.
    EXPECT_EQ(load_ignore_files(rules, root, root + "/" + folder + "/deep"), file);
    EXPECT_EQ(load_ignore_files(rules, root, root + "/" + folder + "/deeper"), std::nullopt);
    EXPECT_EQ(rules.unusable_ignore_files.count(file), 1u);
  }
  WalkRules rules;
  load_ignore_files(rules, root, root + "/size");
  // The *.wav line is still in the file, but a file over the limit applies none of its patterns.
  EXPECT_FALSE(is_path_excluded(rules, root + "/size/a.wav", false));
  // The notice is JSON text, so a byte that is not UTF-8 is written as U+FFFD.
  EXPECT_EQ(ignore_file_limit_notice(root + "/a\xFF/.qyignore"),
            "ignore_file_too_large {\"path\":\"" + root + "/a\xEF\xBF\xBD/.qyignore\"}");
}

// The peak resident size, in KiB, of a child process that loads the ignore
// files of `folder` (whose ignore file is 128 MiB).
long child_peak_kib_loading(const std::string& root, const std::string& folder) {
  // A peak never falls again within a process, so each load is measured in a child of its own. The
  // child starts with the pages of this process, which count towards its figure.
  const pid_t pid = fork();
  if (pid == 0) {
    WalkRules rules;
    const bool named = load_ignore_files(rules, root, folder).has_value();
    // _exit runs no destructors or exit handlers, so the child neither removes the parent's
    // temporary folder nor writes out its buffered output. Status 3 means that the file was not
    // named as unusable.
    _exit(named ? 0 : 3);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child; the negative results keep a failed run apart from a
  // measured size.
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -2;
  // Linux gives this figure in KiB.
  return usage.ru_maxrss;
}

TEST(IgnoreFiles, HugeIgnoreFileStaysSmallInMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow and quarantine dwarf the figures";
#endif
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's shadow memory dwarfs the figures";
#endif
  TempDir dir;
  const std::string root = dir.path();
  // 128 MiB of patterns, the content an archive of 128 KiB can unpack.
  {
    std::string block;
    while (block.size() < (1u << 20)) block += "*.wav\nbonus/\n[[:digit:]]*.tmp\n";
    block.resize(1u << 20);
    std::filesystem::create_directories(root + "/lib");
    // Written as 128 blocks of 1 MiB, so this process never holds the whole content, which the
    // child would otherwise inherit as resident pages.
    FILE* f = std::fopen((root + "/lib/.qyignore").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int k = 0; k < 128; ++k)
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    ASSERT_EQ(std::fclose(f), 0);
  }
  // Files within the byte limit whose patterns cost the most to compile.
  std::string one_line(kMaxIgnoreFileBytes - 1, '?');
  // Alternates ? and * over the whole line; with its newline the file is exactly at the byte limit
  // and holds a single pattern.
  for (size_t k = 1; k < one_line.size(); k += 2) one_line[k] = '*';
  write_file(root + "/line/.qyignore", one_line + "\n");
  std::string many;
  // Exactly the allowed number of patterns, at under 40 bytes each, so the file is well below 1
  // MiB.
  for (size_t k = 0; k < kMaxIgnorePatterns; ++k)
    many += "p" + std::to_string(k) + "/**/[[:alnum:]]?*.{wav,flac}\n";
  write_file(root + "/many/.qyignore", many);
  for (const char* folder : {"lib", "line", "many"}) {
    const long kib = child_peak_kib_loading(root, root + "/" + folder);
    // A positive figure also proves that the file was named, so "line" and "many" must be refused
    // although they keep both the byte and the pattern limit.
    ASSERT_GT(kib, 0) << folder;
    // 50 MiB is far below the 128 MiB of the first file, so reading that file whole would fail
    // here.
    EXPECT_LT(kib, 50 * 1024) << folder << ": peak " << kib << " KiB";
  }
}

}  // namespace
}  // namespace corvale::scan
