/*
 * Checks the reader that turns the text of a tag CSV into an ordered list of names and categories.
 * Columns are found by their header names, and the order of the rows is kept because the tag
 * selection matches rows to model outputs by position. One bad row refuses the whole file, since a
 * skipped row would shift the rows after it. Where the reader has a fixed reason the tests compare
 * the exact text, otherwise they only ask that there is one.
 */
#include "inference/wd14/tag_csv.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale::inference {
namespace {

using records::InferenceErrorKind;

// Every row gets its own name, because a repeated name is refused and would hide the row limit
// that this text is made to test.
std::string rows_csv(size_t n) {
  std::string text = "tag_id,name,category,count\n";
  for (size_t i = 0; i < n; ++i) text += std::to_string(i) + ",t" + std::to_string(i) + ",0,1\n";
  return text;
}

TEST(Wd14TagCsv, ReadsRowsByHeaderNamesInFileOrder) {
  // One text mixes both line ends, a blank line, doubled quotes, a comma inside quotes and a last
  // row without a line end. Cat and cat are two names, so the check for repeats respects case.
  // 4294967295 is the largest category that fits 32 bits.
  auto tags = read_wd14_tag_csv(
      "category,count,name\r\n"
      "9,5,general\r\n"
      "0,3,\"say \"\"hi\"\", twice\"\r\n"
      "\r\n"
      "0,1,Cat\n"
      "4294967295,1,cat");
  ASSERT_TRUE(tags.ok()) << tags.error().message;
  EXPECT_EQ(*tags, (std::vector<Wd14Tag>{{"general", 9},
                                         {"say \"hi\", twice", 0},
                                         {"Cat", 0},
                                         {"cat", 4294967295u}}));
}

TEST(Wd14TagCsv, RefusesBrokenFilesWithTheirReason) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // empty: any reader text
  };
  const std::string long_name(257, 'a');
  // The bytes C2 85 are the control character U+0085 in UTF-8, so control characters are refused
  // beyond ASCII too. 4294967296 is one more than 32 bits hold and must be an error, not wrap to
  // 0.
  const Case cases[] = {
      {"no category column", "name,count\na,1\n", "tag CSV header has no `category` column"},
      {"no name column", "tag,category\na,1\n", "tag CSV header has no `name` column"},
      {"header only", "name,category\n", std::string(kEmptyTagCsv)},
      {"header only, blank lines", "name,category\r\n\r\n\n", std::string(kEmptyTagCsv)},
      {"empty file", "", ""},
      {"repeated name", "name,category\na,0\nb,0\na,1\n", std::string(kBadTagRow)},
      {"257-byte name", "name,category\n" + long_name + ",0\n", std::string(kBadTagRow)},
      {"empty name", "name,category\n,0\n", std::string(kBadTagRow)},
      {"tab in a name", "name,category\na\tb,0\n", std::string(kBadTagRow)},
      {"C1 control in a name", "name,category\na\xc2\x85,0\n", std::string(kBadTagRow)},
      {"line end in a quoted name", "name,category\n\"a\nb\",0\n", std::string(kBadTagRow)},
      {"short row", "name,category\na\n", ""},
      {"long row", "name,category\na,0,1\n", ""},
      {"negative category", "name,category\na,-1\n", ""},
      {"category too large", "name,category\na,4294967296\n", ""},
      {"category with a blank", "name,category\na, 1\n", ""},
      {"open quote", "name,category\n\"a,0\n", ""},
      {"stray quote", "name,category\na\"b,0\n", ""},
      {"text after a quote", "name,category\n\"a\"b,0\n", ""},
      {"not UTF-8", "name,category\n\xff,0\n", ""},
  };
  for (const Case& c : cases) {
    auto tags = read_wd14_tag_csv(c.text);
    ASSERT_FALSE(tags.ok()) << c.what;
    EXPECT_EQ(tags.error().kind, InferenceErrorKind::InvalidModelConfiguration) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(tags.error().message, c.message) << c.what;
    } else {
      EXPECT_FALSE(tags.error().message.empty()) << c.what;
    }
  }
}

TEST(Wd14TagCsv, Accepts256ByteNamesAndAtMost100000Rows) {
  // 256 bytes is the longest name allowed, one less than the refused name in the test above.
  auto long_name = read_wd14_tag_csv("name,category\n" + std::string(256, 'a') + ",0\n");
  ASSERT_TRUE(long_name.ok());
  EXPECT_EQ(long_name->front().name.size(), 256u);

  auto most = read_wd14_tag_csv(rows_csv(kMaxWd14TagRows));
  ASSERT_TRUE(most.ok()) << most.error().message;
  EXPECT_EQ(most->size(), kMaxWd14TagRows);
  // Numbering starts at 0, so the last of 100000 rows is t99999, which shows that nothing was cut
  // off at the limit.
  EXPECT_EQ(most->back().name, "t99999");

  auto over = read_wd14_tag_csv(rows_csv(kMaxWd14TagRows + 1));
  // One row too many refuses the file instead of returning the first 100000 rows.
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, kBadTagRow);
}

}  // namespace
}  // namespace corvale::inference
