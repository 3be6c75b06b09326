#include "base/file_name_fit.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/utf8.h"
#include "support/long_names.h"

namespace corvale {
namespace {

using testing::long_names;
using testing::sized_name;

TEST(Utf8Fit, CutsAtACharacterBoundary) {
  EXPECT_EQ(utf8_fit("abc", 5), 3u);
  EXPECT_EQ(utf8_fit("aあ", 3), 1u);  // the kana would pass 3 bytes
  EXPECT_EQ(utf8_fit("aあ", 4), 4u);
  EXPECT_EQ(utf8_fit("\xF0\x9F\x8E\xA7" "b", 3), 0u);
  EXPECT_EQ(utf8_fit("a\xFF\xFE", 2), 2u);  // a stray byte is one character
}

// Every size around the limit, kana, kanji and an emoji across the cut.
TEST(FitFileName, ShortensAtACharacterBoundaryKeepingTheExtension) {
  for (const auto& n : long_names(".mp3")) {
    const std::string fitted = fit_file_name(n.name);
    SCOPED_TRACE(n.what);
    if (n.bytes <= kMaxFileNameBytes) {
      EXPECT_EQ(fitted, n.name);
      continue;
    }
    EXPECT_LE(fitted.size(), kMaxFileNameBytes);
    EXPECT_GT(fitted.size(), kMaxFileNameBytes - 4);  // no more than one character short
    EXPECT_TRUE(is_well_formed_utf8(fitted));
    EXPECT_TRUE(fitted.ends_with(".mp3"));
    const size_t mark = fitted.size() - 4 - kShortenedMarkBytes;
    EXPECT_EQ(fitted[mark], '~');
    EXPECT_EQ(n.name.substr(0, mark), fitted.substr(0, mark));
    EXPECT_EQ(fit_file_name(n.name), fitted) << "always the same";
    EXPECT_EQ(fit_file_name(fitted), fitted) << "a shortened name fits";
  }
}

TEST(FitFileName, NamesThatShortenAlikeStayApart) {
  const std::string head = sized_name("あ", 280, "");
  std::set<std::string> fitted;
  for (const std::string tail : {"1.mp3", "2.mp3", "1.flac", "1"}) fitted.insert(fit_file_name(head + tail));
  EXPECT_EQ(fitted.size(), 4u);
  for (const std::string& f : fitted) EXPECT_LE(f.size(), kMaxFileNameBytes);
}

TEST(FitFileName, AnExtensionTooLongToKeepIsCutWithTheRest) {
  const std::string name = "a." + std::string(300, 'e');
  const std::string fitted = fit_file_name(name);
  EXPECT_EQ(fitted.size(), kMaxFileNameBytes);
  EXPECT_EQ(fitted.substr(0, 2), "a.");
  // A dot at the start is no extension's: ".hidden" of 300 bytes.
  EXPECT_EQ(fit_file_name("." + std::string(299, 'h')).size(), kMaxFileNameBytes);
  // Under a smaller limit.
  EXPECT_EQ(fit_file_name(std::string(300, 'a') + ".txt", 100).size(), 100u);
}

}  // namespace
}  // namespace corvale
