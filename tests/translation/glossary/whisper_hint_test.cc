/*
 * Checks the short name list given to speech recognition as a hint, first as a pure function over
 * names and then read from the catalogue for a file. Names run characters, glossary, voices,
 * joined by 、 and closed by 。, and circles are not used. A file without usable names or a failed
 * read both give nullopt; only the failure is written to standard error.
 */
#include "translation/glossary/whisper_hint.h"

#include <gtest/gtest.h>

#include "support/await_task.h"
#include "translation/glossary/hints_catalogue.h"

namespace corvale::translation {
namespace {

using Names = std::vector<std::string>;

// Ten characters still pass while the twelve of アリスアリスアリスアリス do not. Names with 、 or 。 are
// refused, as those marks structure the hint itself. A repeated ボブ counts once, and the sixth
// name, ff, is cut.
TEST(GlossaryWhisperHintTerms, TakesFiveUsableNamesInOrder) {
  struct Case {
    CreditNames names;
    Names glossary;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {{.characters = {"アリス", "ボブ"}, .voices = {"田中花子"}, .circles = {"サークル"}},
       {"耳かき"},
       "アリス、ボブ、耳かき、田中花子。"},
      {{.characters = {"アリスアリスアリスアリス"}}, {"耳。かき"}, std::nullopt},
      {{.characters = {"ア", "ア、リ", std::string("ア\x01リ"), std::string("ア\u0085リ")},
        .circles = {"サークル"}},
       {},
       std::nullopt},  // too short, a separator, C0 and C1 controls; circles never
      {{.characters = {"一二三四五六七八九十", "ボブ"}}, {"ボブ"}, "一二三四五六七八九十、ボブ。"},
      {{.characters = {"aa", "bb", "cc"}, .voices = {"dd", "ee", "ff"}},
       {},
       "aa、bb、cc、dd、ee。"},
  };
  for (const auto& c : cases) EXPECT_EQ(glossary_whisper_hint_terms(c.names, c.glossary), c.hint);
}

class WhisperHint : public testing::HintsCatalogue {
 protected:
  std::optional<std::string> hint(int64_t file) {
    return corvale::testing::await_on_runtime(whisper_hint(storage(), file));
  }
};

TEST_F(WhisperHint, ReadsTheNamesOfTheFilesWork) {
  const int64_t work = add_work();
  const int64_t file = add_file(add_media({.work_id = work}));
  credit(work, "アリス", "character");
  credit(work, "ボブ", "character");
  credit(work, "田中花子", "voice_actor");
  glossary(work, "耳かき", "귀청소");
  EXPECT_EQ(hint(file), "アリス、ボブ、耳かき、田中花子。");

  // One file whose media item has no work, then an id with no file row: neither counts as a
  // failure.
  const int64_t loose = add_file(add_media());
  std::string err = testing::stderr_of([&] {
    EXPECT_EQ(hint(loose), std::nullopt);
    EXPECT_EQ(hint(loose + 100), std::nullopt);
  });
  EXPECT_EQ(err, "");
}

TEST_F(WhisperHint, AFailedReadIsReportedAndGivesNone) {
  const int64_t work = add_work();
  const int64_t file = add_file(add_media({.work_id = work}));
  exec("DROP TABLE work_credit");
  std::string err = testing::stderr_of([&] { EXPECT_EQ(hint(file), std::nullopt); });
  // rfind from position 0 is a prefix test, so the storage error's own wording after the colon
  // stays free.
  EXPECT_EQ(err.rfind("asr: reading the names of file " + std::to_string(file) + " failed: ", 0),
            0u)
      << err;
  EXPECT_EQ(err.back(), '\n');
}

}  // namespace
}  // namespace corvale::translation
