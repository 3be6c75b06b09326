// The plain text of HTML readmes: the four steps in their order, character
// references, and pages built to make the block pattern work hard.
#include "organize/credits/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "organize/evidence/patterns.h"

namespace corvale::organize {
namespace {

TEST(HtmlToText, Table) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      // One pass over the references: the decoded "&" does not start another.
      {"&amp;lt;", "&lt;"},
      {"&#12354;", "あ"},
      {"&#x3042;&#X3044;", "あい"},
      {"&#xD800;", "&#xD800;"},
      {"&#9999999;", "&#9999999;"},
      {"&#x110000;", "&#x110000;"},
      {"&#x10FFFF;", "\U0010FFFF"},
      {"&NBSP;", " "},
      {"&ensp;&Emsp;&thinsp;", "   "},
      {"&middot;", "・"},
      {"&lt;&gt;&quot;&apos;&copy;&times;&hellip;", "<>\"'©×…"},
      {"&unknown; &a; &amp", "&unknown; &a; &amp"},
      {"<p>A</p><p>B</p>", "A\nB\n"},
      {"A<br>B<BR/>C<br />D", "A\nB\nC\nD"},
      {"<div>x</DIV ><li>y</li><span>z</span>", "x\ny\nz"},
      {"<script>x</script>Y", "Y"},
      {"<SCRIPT type=\"a\">\nx\n</script >Y<style>p{}</style>Z<!-- c\n -->W", "YZW"},
      // Tags spanning lines go; an entity that spells a tag is decoded after
      // the tags are removed, so it stays as text.
      {"<a\nhref=x>link</a>", "link"},
      {"&lt;b&gt;", "<b>"},
      // White space and blank lines stay as they are.
      {"  a \n\n b  ", "  a \n\n b  "},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

// A page of unclosed "<script" tags makes the lazy block pattern try every
// start to the end of the page; each call stops at the match limit, and the
// answer is defined: nothing here is a whole element or tag.
TEST(HtmlToText, HostilePagesComplete) {
  std::string scripts;
  while (scripts.size() < 256 * 1024) scripts += "<script";
  EXPECT_EQ(html_to_text(scripts), scripts);

  std::string open_tags;
  while (open_tags.size() < 256 * 1024) open_tags += "<script>";
  EXPECT_EQ(html_to_text(open_tags), "");
}

// A block step that stops at the limit keeps what it replaced before and
// leaves the rest of the page as it is.
TEST(HtmlToText, BlockStepStoppedByTheLimitKeepsEarlierReplacements) {
  const MatchLimits saved = match_limits();
  set_match_limits({.match = 2000, .depth = saved.depth});
  std::string tail;
  while (tail.size() < 64 * 1024) tail += "<script>x";
  const std::string page = "<script>a</script>A" + tail;
  const std::string out = html_to_text(page);
  set_match_limits(saved);
  // The first element is gone; the unclosed tail's tags are removed by the
  // tag step, its text stays.
  ASSERT_GE(out.size(), 1u);
  EXPECT_EQ(out.substr(0, 2), "Ax");
  EXPECT_EQ(out.find("a"), std::string::npos);
}

}  // namespace
}  // namespace corvale::organize
