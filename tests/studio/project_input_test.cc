// The project checks: order of the checks, language tags, rights, the
// licence note and the length limits in characters.
#include "studio/project_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "storage/storage_error.h"

namespace corvale::studio {
namespace {

// `n` counts units, not bytes: repeat(kana, 1000) is 1000 characters but 3000 bytes, which is how
// the table tells the two ways of measuring apart.
std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// "ok" or the refusal's code.
std::string check(const ProjectInput& input) {
  // An error that is not a refusal comes back as its full text. That matches no expected code, so
  // the case fails with a readable message.
  auto r = validate_project_input(input);
  if (r) return "ok";
  const auto* refusal = r.error().get_if<storage::Refusal>();
  return refusal ? std::string(refusal->code) : storage::to_string(r.error());
}

// Work 1, English, personal rights and four empty texts: the smallest input that passes, and the
// base of each case below.
ProjectInput valid() { return ProjectInput{1, "en", "personal", "", "", "", ""}; }

TEST(ValidateProjectInput, TableOfCases) {
  const std::string kana = "\xE3\x81\x82";  // あ
  struct Case {
    const char* name;
    ProjectInput input;
    const char* expected;
  };
  // Applies a change to a fresh copy of valid(), so a case shows just the fields that differ and
  // cannot affect another one.
  auto with = [](auto change) {
    ProjectInput in = valid();
    change(in);
    return in;
  };
  // Work id and language tag share the code INVALID_PROJECT and come before the rights, so the
  // case with all three wrong reports that code. Tags are checked by length and characters, not by
  // meaning: "--" passes, while capitals, an underscore, one letter or nine letters are refused.
  const std::vector<Case> cases = {
      {"valid", valid(), "ok"},
      {"work 0 and bad tag: the first check decides",
       with([](ProjectInput& in) { in.work_id = 0, in.target_lang = "ZH", in.rights = "x"; }),
       "INVALID_PROJECT"},
      {"negative work", with([](ProjectInput& in) { in.work_id = -4; }), "INVALID_PROJECT"},
      {"zh-hant", with([](ProjectInput& in) { in.target_lang = "zh-hant"; }), "ok"},
      {"--", with([](ProjectInput& in) { in.target_lang = "--"; }), "ok"},
      {"ZH", with([](ProjectInput& in) { in.target_lang = "ZH"; }), "INVALID_PROJECT"},
      {"zh_TW", with([](ProjectInput& in) { in.target_lang = "zh_TW"; }), "INVALID_PROJECT"},
      {"a", with([](ProjectInput& in) { in.target_lang = "a"; }), "INVALID_PROJECT"},
      {"nine letters", with([](ProjectInput& in) { in.target_lang = "abcdefghi"; }),
       "INVALID_PROJECT"},
      {"Licensed", with([](ProjectInput& in) { in.rights = "Licensed"; }), "INVALID_RIGHTS"},
      {" licensed", with([](ProjectInput& in) { in.rights = " licensed"; }), "INVALID_RIGHTS"},
      {"licensed with an ideographic-space note before a long licensor", with([](ProjectInput& in) {
         // The bytes are an ideographic space, which counts as blank, so the note is still
         // missing. The licensor of 300 is over its limit of 200 too; expecting
         // LICENSE_NOTE_REQUIRED proves that the note is checked before the lengths.
         in.rights = "licensed", in.rights_note = "\xE3\x80\x80", in.licensor = repeat("x", 300);
       }),
       "LICENSE_NOTE_REQUIRED"},
      {"licensed with a note",
       with([](ProjectInput& in) { in.rights = "licensed", in.rights_note = "deal"; }), "ok"},
      {"own_work without note", with([](ProjectInput& in) { in.rights = "own_work"; }), "ok"},
      {"note of 1000", with([](ProjectInput& in) { in.rights_note = repeat("n", 1000); }), "ok"},
      {"note of 1001", with([](ProjectInput& in) { in.rights_note = repeat("n", 1001); }),
       "TOO_LONG"},
      {"note of 1000 kana", with([&](ProjectInput& in) { in.rights_note = repeat(kana, 1000); }),
       "ok"},
      {"995 characters inside 10 spaces", with([](ProjectInput& in) {
         // 5 + 995 + 5 = 1005 characters exceed 1000 although the trimmed note would fit, so the
         // length is taken before any trimming.
         in.rights_note = repeat(" ", 5) + repeat("n", 995) + repeat(" ", 5);
       }),
       "TOO_LONG"},
      {"licensor of 200", with([](ProjectInput& in) { in.licensor = repeat("l", 200); }), "ok"},
      {"licensor of 201", with([](ProjectInput& in) { in.licensor = repeat("l", 201); }),
       "TOO_LONG"},
      {"translator of 201 kana", with([&](ProjectInput& in) { in.translator = repeat(kana, 201); }),
       "TOO_LONG"},
      {"reviewer of 201", with([](ProjectInput& in) { in.reviewer = repeat("r", 201); }),
       "TOO_LONG"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.input), c.expected) << c.name;
}

TEST(ProjectInputJson, RequiredKeysAreNamedRepeatedKeysRefusedOptionalTextsMustBeStrings) {
  // Gives "ok" or the parser's message, so that the checks below can look for the name of the
  // field at fault.
  auto read = [](const std::string& text) -> std::string {
    auto r = json::from_json<ProjectInput>(text);
    return r ? "ok" : r.error().to_string();
  };
  // An unknown key is ignored, and optional texts that are absent become empty strings.
  auto in = json::from_json<ProjectInput>(
      R"({"work_id":3,"target_lang":"en","rights":"personal","extra":1})");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->work_id, 3);
  EXPECT_EQ(in->rights_note, "");
  EXPECT_EQ(in->reviewer, "");
  for (const char* key : {"work_id", "target_lang", "rights"}) {
    std::string text = R"({"work_id":3,"target_lang":"en","rights":"personal"})";
    // The quotes and the colon make sure that the key is found, not the same word inside a value.
    const std::string member = std::string("\"") + key + "\":";
    const size_t at = text.find(member);
    const size_t end = text.find_first_of(",}", at);
    // Removes the member together with the comma after it. The last member, "rights", ends at the
    // brace and has no such comma.
    text.erase(at, end - at + (text[end] == ',' ? 1 : 0));
    // Without "rights" the text would end in `"en",}`. That comma has to go too, or the parser
    // would complain about syntax instead of the missing field.
    if (text.back() == '}' && text[text.size() - 2] == ',') text.erase(text.size() - 2, 1);
    EXPECT_NE(read(text).find(std::string("missing field `") + key + "`"), std::string::npos)
        << text << ": " << read(text);
  }
  EXPECT_NE(
      read(R"({"work_id":3,"target_lang":"en","rights":"personal","licensor":"a","licensor":"b"})")
          .find("duplicate field `licensor`"),
      std::string::npos);
  // Optional means that the key may be absent; null or a number in its place is still refused.
  EXPECT_NE(read(R"({"work_id":3,"target_lang":"en","rights":"personal","translator":null})"),
            "ok");
  EXPECT_NE(read(R"({"work_id":3,"target_lang":"en","rights":"personal","reviewer":5})"), "ok");
}

}  // namespace
}  // namespace corvale::studio
