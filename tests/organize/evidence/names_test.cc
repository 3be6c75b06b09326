// Name clean-up and credit value splitting: what counts as a name, and how
// one credit value is cut into names.
#include "organize/evidence/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvale::organize {
namespace {

TEST(CreditNames, CleanCandidateName) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
  };
  // The longest name accepted has 24 characters; one more gives no name at all, not a shortened
  // one.
  const std::string n24(24, 'a');
  const std::string n25(25, 'a');
  // A bracketed note such as (敬称略) goes with its content, while 【】 around the whole text loses
  // only the brackets. A bracketed CV is not cut off like a note: it rejects the text. Letter case
  // matters for machine-like names, so "abc12" fails and "Abc12" passes.
  const Case cases[] = {
      {"田中花子(敬称略)", "田中花子"},
      {"【田中花子】", "田中花子"},
      {"  田中花子 様 ", "田中花子"},
      {"「田中\u3000 花子」さん", "田中 花子"},
      {"（CV）田中 花子 様", std::nullopt},
      {"なし", std::nullopt},
      {"N/A", std::nullopt},
      {"Unknown Artist", std::nullopt},
      {"TBA", std::nullopt},
      {"田中花子のみ", std::nullopt},
      {"田中花子 同梱", std::nullopt},
      {"ver2", std::nullopt},
      {"Only", std::nullopt},
      {"special ver", std::nullopt},
      {"CV:田中", std::nullopt},
      {"cv田中", std::nullopt},
      {"example.com", std::nullopt},
      {"https://example.net/a", std::nullopt},
      {"a@b", std::nullopt},
      {"user_name", std::nullopt},
      {"abc12", std::nullopt},
      {"RJ01234567", std::nullopt},
      {"rj", std::nullopt},
      {"123 45", std::nullopt},
      {"A1234", std::nullopt},
      {"a b c d", std::nullopt},
      {"track01.mp3x", std::nullopt},
      {"", std::nullopt},
      {"()", std::nullopt},
      {n25.c_str(), std::nullopt},
      {"voice actors", "voice actors"},
      {"Abc12", "Abc12"},
      {"RJ-team", "RJ-team"},
      {n24.c_str(), n24},
      {"ＡＢＣ", "ABC"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_candidate_name(c.text), c.name) << c.text;
}

TEST(CreditNames, SplitCreditNames) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* value;
    size_t limit;
    Names names;
  };
  // The limit counts names, and 0 gives none. A piece that is no name is skipped and the next one
  // is still read, as with なし. Two spaces, a line feed or a further role label end the value, so
  // what follows them is lost; an unclosed bracket loses only the bracket.
  const Case cases[] = {
      {"田中花子、鈴木一郎 and 佐藤", 4, {"田中花子", "鈴木一郎", "佐藤"}},
      {"田中花子、鈴木一郎 and 佐藤", 2, {"田中花子", "鈴木一郎"}},
      {"田中花子、鈴木一郎 and 佐藤", 0, {}},
      {"(メイン) 田中花子 (ナレーション)", 4, {"田中花子"}},
      {"田中花子 イラスト: 山田太郎", 4, {"田中花子"}},
      {"田中花子  鈴木一郎", 4, {"田中花子"}},
      {"田中花子\u3000\u3000鈴木一郎", 4, {"田中花子"}},
      {"田中花子／鈴木一郎｜佐藤】 他", 4, {"田中花子", "鈴木一郎", "佐藤"}},
      {"田中花子\n鈴木一郎", 4, {"田中花子"}},
      {"", 4, {}},
      {"(abc", 4, {"abc"}},
      {"なし / 田中花子", 4, {"田中花子"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(split_credit_names(c.value, c.limit), c.names) << c.value << " limit " << c.limit;
}

TEST(CreditNames, AppendCandidatesAndDigits) {
  std::vector<EvidenceCandidate> result(1);
  result[0].value = "a";
  std::vector<EvidenceCandidate> batch(2);
  batch[0].value = "b";
  batch[1].value = "c";
  append_candidates(result, batch, false);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[1].value, "b");
  EXPECT_EQ(result[2].value, "c");
  EXPECT_TRUE(batch.empty());
  // The first call left the batch empty, so it is filled again. With the flag set its two
  // candidates are dropped: the result stays at three, and the batch is emptied all the same.
  batch.resize(2);
  append_candidates(result, batch, true);
  EXPECT_EQ(result.size(), 3u);
  EXPECT_TRUE(batch.empty());

  EXPECT_EQ(count_ascii_digits("a1b22\uFF13"), 3u);  // a full-width digit is not 0 to 9
}

}  // namespace
}  // namespace corvale::organize
