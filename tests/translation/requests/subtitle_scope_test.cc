/*
 * Drives the scope reader and the media filter built from its result. JSON text goes through
 * read_subtitle_scope, and the scope it yields goes to scope_media_filter, which gives SQL with
 * its parameters or an error. The tables cover objects and positional arrays, so both input forms
 * must keep the same meaning. Text the reader refuses never reaches the filter here.
 */
#include "translation/requests/subtitle_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;
namespace {

// Each row must parse. An empty sql string means that parsing succeeds and the filter is what
// fails.
struct FilterCase {
  std::string json;
  std::string sql;  // "" when the filter fails
  std::vector<int64_t> params;
  bool whole_library = false;
};

TEST(SubtitleScope, FilterFollowsTheFirstGivenSelector) {
  std::string many = "[";
  // The 501 entries hold just two distinct ids and still fail, while 500 copies of 7 pass and
  // shrink to IN (7). The limit therefore applies to the list as given, before duplicates are
  // dropped.
  for (int i = 0; i < 501; ++i) many += std::string(i ? "," : "") + (i % 2 ? "1" : "2");
  many += "]";
  std::string five_hundred = "[";
  for (int i = 0; i < 500; ++i) five_hundred += std::string(i ? "," : "") + "7";
  five_hundred += "]";
  const std::vector<FilterCase> cases = {
      {"{}", "1", {}, true},
      {R"({"media_id":7,"work_id":3,"work_ids":[1]})", "m.id=?1", {7}},
      {R"({"work_ids":[],"work_id":3})", "", {}},
      {R"({"media_id":7,"work_ids":[]})", "m.id=?1", {7}},
      {R"({"work_ids":null,"work_id":3})", "m.work_id=?1", {3}},
      {R"({"work_ids":[3,3,9,3]})", "m.work_id IN (3,9)", {}},
      {R"({"work_ids":[4,0]})", "", {}},
      {R"({"work_ids":[-2]})", "", {}},
      {R"({"work_ids":)" + many + "}", "", {}},
      {R"({"work_ids":)" + five_hundred + "}", "m.work_id IN (7)", {}},
      {R"({"media_id":-4})", "m.id=?1", {-4}},
      {R"({"root_id":5,"work_id":null})",
       "m.id IN (SELECT media_id FROM file_entry WHERE root_id=?1)",
       {5}},
      {R"({"library":true,"work_id":3})", "m.work_id=?1", {3}},
      {R"({"workIds":[1]})", "1", {}, true},
      {"[null,3,null]", "m.work_id=?1", {3}},
      {"[null,null,null,[8],true,true,false]", "m.work_id IN (8)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto scope = requests::read_subtitle_scope(c.json);
    ASSERT_TRUE(scope) << scope.error().to_string();
    auto filter = requests::scope_media_filter(*scope);
    if (c.sql.empty()) {
      ASSERT_FALSE(filter);
      // Empty lists, ids below 1 and overlong lists share this code.
      EXPECT_EQ(filter.error().code, "INVALID_WORKS");
      continue;
    }
    ASSERT_TRUE(filter) << filter.error().code;
    EXPECT_EQ(*filter, (requests::ScopeFilter{c.sql, c.params, c.whole_library}));
  }
}

TEST(SubtitleScope, ModifiersReadInBothForms) {
  auto scope = requests::read_subtitle_scope(R"({"only":true,"front":true,"work_ids":[2]})");
  ASSERT_TRUE(scope);
  // The library key is absent from the object, and an absent modifier reads as false.
  EXPECT_TRUE(scope->front && scope->only && !scope->library);
  auto array = requests::read_subtitle_scope("[1,null,null,null,false,false,true]");
  ASSERT_TRUE(array);
  // Position decides the field in the array form: the leading 1 is the media id, nulls leave
  // selectors unset, and the last true is the seventh element, only.
  EXPECT_EQ(*array, (requests::PrepareScope{1, {}, {}, {}, false, false, true}));
}

TEST(SubtitleScope, ReaderRefusals) {
  struct Refusal {
    std::string json;
    std::string expected_part;  // part of the error text; "" for any refusal
  };
  const std::vector<Refusal> cases = {
      {R"({"front":null})", ""},
      {R"({"library":"true"})", ""},
      {"[null,3]", "struct PrepareScope with 7 elements"},
      {"[null,null,null,null,false,false,false,1]", "fewer elements in array"},
      {R"("scope")", "struct PrepareScope"},
      {"5", "struct PrepareScope"},
      {R"({"media_id":9223372036854775808})", ""},
      {R"({"media_id":3.0})", ""},
      {R"({"media_id":1e2})", ""},
      {R"({"work_id":1,"work_id":2})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto scope = requests::read_subtitle_scope(c.json);
    ASSERT_FALSE(scope);
    const std::string text = scope.error().to_string();
    // Searching for an empty string finds it at position 0, so rows with "" accept whichever
    // message the reader gives.
    EXPECT_NE(text.find(c.expected_part), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace corvale::commands::translation
