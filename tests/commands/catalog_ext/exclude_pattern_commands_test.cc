// list_exclude_patterns, add_exclude_pattern and remove_exclude_pattern
// through the dispatcher: trimming, the byte bound, the scanner's compiler
// and its error text, the stored row and the list's cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_ext/exclude_patterns.h"
#include "catalog_ext_test_support.h"
#include "scan/walk_rules.h"

namespace corvale::commands {
namespace {

using testing::CatalogExtFixture;

// The pattern goes through the JSON writer, so quotes, backslashes and control characters reach
// the command escaped, and the text it reads back is the one the test gave.
std::string add_args(const std::string& pattern) {
  return "{\"pattern\":" + json::to_json(json::Value(pattern)) + "}";
}

TEST(AddExcludePattern, StoresTheTrimmedTextOnceAndKeepsItsFirstTime) {
  CatalogExtFixture f;
  f.clock->set_ms(1000);
  // `first` keeps the whole answer, not just its "ok ". The later comparisons therefore also check
  // that a repeated add answers exactly what the first one did.
  const std::string first = f.call("add_exclude_pattern", add_args("  sample  "));
  ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
  EXPECT_EQ(f.text("SELECT pattern||'@'||added_ms FROM scan_exclude_pattern"), "sample@1000");

  // The clock moves on so that a repeated add which rewrote the row would show up as sample@2000.
  f.clock->set_ms(2000);
  // The same text, bare or with other Unicode white space around it.
  EXPECT_EQ(f.call("add_exclude_pattern", add_args("sample")), first);
  // The bytes are U+3000 in front, then U+00A0 and a line feed behind, so trimming has to know
  // more than ASCII blanks.
  EXPECT_EQ(f.call("add_exclude_pattern", add_args("\xE3\x80\x80sample\xC2\xA0\n")), first);
  EXPECT_EQ(f.text("SELECT pattern||'@'||added_ms FROM scan_exclude_pattern"), "sample@1000");

  // Case and inner white space make other patterns.
  EXPECT_NE(f.call("add_exclude_pattern", add_args("Sample")), first);
  EXPECT_NE(f.call("add_exclude_pattern", add_args("sam ple")), first);
  // The three rows are "sample", "Sample" and "sam ple"; the two repeats added none.
  EXPECT_EQ(f.value("SELECT count(*) FROM scan_exclude_pattern"), 3);
}

TEST(AddExcludePattern, RefusesEmptyAndLongPatternsByTheirUtf8Bytes) {
  struct Case {
    std::string pattern;
    bool accepted;
  };
  std::string kana;
  for (int i = 0; i < 200; ++i) kana += "\xE3\x81\x82";  // 200 characters, 600 bytes
  // The second case sends 516 bytes that trim to 512, so the bound must be measured after
  // trimming. The kana case would pass a bound counted in characters (200) and fails only because
  // bytes are counted. The last two trim to nothing and are refused like the empty text.
  const std::vector<Case> cases = {
      {std::string(512, 'a'), true},
      {"  " + std::string(512, 'b') + "  ", true},
      {std::string(513, 'c'), false},
      {kana, false},
      {"", false},
      {"   ", false},
      {"\xE3\x80\x80\t", false},
  };
  CatalogExtFixture f;
  // Counts the accepted cases, two here, so the row count below also shows that a refused pattern
  // left no row.
  int64_t stored = 0;
  for (const Case& c : cases) {
    const std::string answer = f.call("add_exclude_pattern", add_args(c.pattern));
    if (c.accepted) {
      EXPECT_EQ(answer.rfind("ok ", 0), 0u) << c.pattern;
      ++stored;
    } else {
      EXPECT_EQ(answer, "err INVALID_PATTERN.exclude") << c.pattern.size();
    }
  }
  EXPECT_EQ(f.value("SELECT count(*) FROM scan_exclude_pattern"), stored);
  // SQLite's length() counts characters, which equal bytes for these ASCII rows. A maximum of 512
  // shows that the padded case was stored without its four blanks.
  EXPECT_EQ(f.value("SELECT max(length(pattern)) FROM scan_exclude_pattern"), 512);
}

TEST(AddExcludePattern, AnswersTheCompilerTextForAPatternThatDoesNotCompile) {
  CatalogExtFixture f;
  // The padded " ( " comes back as "(" in the answer's pattern member, so the error reports the
  // trimmed text rather than the text as sent.
  const std::string answer = f.call("add_exclude_pattern", add_args(" ( "));
  EXPECT_EQ(answer.rfind("err exclude_pattern_error {\"error\":\"", 0), 0u) << answer;
  EXPECT_TRUE(answer.ends_with("\",\"pattern\":\"(\"}")) << answer;
  // The text is the compiler's own, unchanged.
  auto compiled = scan::compile_exclude_patterns({"("});
  ASSERT_FALSE(compiled.ok());
  EXPECT_EQ(answer, "err " + compiled.error());

  // Trimming comes before compiling: "a\ " is "a\" once trimmed.
  EXPECT_EQ(f.call("add_exclude_pattern", add_args("a\\ ")).rfind("err exclude_pattern_error", 0),
            0u);
  EXPECT_EQ(f.value("SELECT count(*) FROM scan_exclude_pattern"), 0);
}

TEST(AddExcludePattern, EveryStoredPatternCompilesForAScan) {
  CatalogExtFixture f;
  // Seven patterns go in and their answers are ignored. "[" and ")" do not compile and are
  // refused, which leaves the five rows expected below.
  for (const char* p : {"/cache/", "(?i)\\bsample\\b", " \\.tmp$ ", "[", "日本", "a{2,3}", ")"})
    f.call("add_exclude_pattern", add_args(p));
  std::vector<std::string> stored;
  auto lease = storage::lease_read_connection(f.storage.read_pool(), "test");
  const auto rows = catalog_ext::read_exclude_patterns(lease.value().connection()).value();
  for (const auto& row : rows) stored.push_back(row.pattern);
  EXPECT_EQ(stored.size(), 5u);
  // The rows are compiled together as one list, so a single bad stored pattern would fail the
  // whole call.
  EXPECT_TRUE(scan::compile_exclude_patterns(stored).ok());
}

TEST(ListExcludePatterns, ListsTheLowest500IdsInIdOrder) {
  CatalogExtFixture f;
  EXPECT_EQ(f.call("list_exclude_patterns"), "ok []");
  f.call("add_exclude_pattern", add_args("b\"q"));
  f.call("add_exclude_pattern", add_args("a"));
  EXPECT_EQ(f.call("list_exclude_patterns"),
            "ok [{\"id\":1,\"pattern\":\"b\\\"q\"},{\"id\":2,\"pattern\":\"a\"}]");

  // Writes ids 3 to 501 straight into the table. With the two added above that makes 501 rows, one
  // more than the list returns.
  testing::exec_write(f.storage,
                      "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i+1 FROM n WHERE i<501) "
                      "INSERT INTO scan_exclude_pattern(id,pattern,added_ms) SELECT i,'p'||i,1 "
                      "FROM n");
  // substr(3) drops the leading "ok " so that only the JSON is parsed.
  auto listed = json::parse(f.call("list_exclude_patterns").substr(3)).value();
  ASSERT_EQ(listed.as_array()->size(), 500u);
  int64_t last_id = 0;
  ASSERT_TRUE(listed.as_array()->back().find("id")->get_i64(last_id));
  EXPECT_EQ(last_id, 500);

  // Removing a lower id brings the 501st into the list.
  EXPECT_EQ(f.call("remove_exclude_pattern", "{\"id\":2}"), "ok null");
  listed = json::parse(f.call("list_exclude_patterns").substr(3)).value();
  // With id 2 gone the rows are 1 and 3 to 501, exactly 500, so the cap no longer cuts anything
  // off.
  ASSERT_EQ(listed.as_array()->size(), 500u);
  EXPECT_EQ(*listed.as_array()->back().find("pattern"), json::Value("p501"));
}

TEST(RemoveExcludePattern, AnAbsentIdAnswersNullAndChangesNothing) {
  CatalogExtFixture f;
  f.call("add_exclude_pattern", add_args("keep"));
  // Zero and a negative id are answered like any other absent id and are not argument errors; only
  // a value that is no integer, such as 1.5 below, is refused.
  for (const char* id : {"99", "0", "-4"})
    EXPECT_EQ(f.call("remove_exclude_pattern", std::string("{\"id\":") + id + "}"), "ok null");
  EXPECT_EQ(f.value("SELECT count(*) FROM scan_exclude_pattern"), 1);
  EXPECT_EQ(f.call("remove_exclude_pattern", "{\"id\":1.5}").rfind("err invalid args `id`", 0), 0u);
}

}  // namespace
}  // namespace corvale::commands
